/*
 * Serves bounded reads from a file region, a memory block or a window onto another source. Each
 * ReadAt first checks the range against its own source's size, then calls pread, copies bytes, or
 * shifts the position and asks the parent. ReadSome is built on the virtual Size and ReadAt alone,
 * so it needs no version per kind.
 */
#include "engine/assets/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

std::int64_t ByteSource::ReadSome(std::uint64_t pos, void* dst, std::size_t n) const {
    if (pos >= Size()) {
        return 0;
    }
    // Clipping to what is left turns an over-long request into a short one: with size 10, pos 8
    // and n 5, count is 2.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size() - pos));
    return ReadAt(pos, dst, count) ? static_cast<std::int64_t>(count) : -1;
}

std::shared_ptr<FileByteSource> FileByteSource::Open(const std::string& path, std::uint64_t offset,
                                                     std::optional<std::uint64_t> length,
                                                     std::string* error) {
    auto fail = [&](std::string text) -> std::shared_ptr<FileByteSource> {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file: " + path);
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // Has to come before the subtraction below, which is unsigned and would wrap for an offset
    // past the end.
    if (offset > fileSize) {
        ::close(fd);
        return fail("offset beyond the end of " + path);
    }
    const std::uint64_t size = length ? *length : fileSize - offset;
    if (!RangeInside(offset, size, fileSize)) {
        ::close(fd);
        return fail("byte range beyond the end of " + path);
    }
    // From here the object owns fd and closes it in its destructor; the failure paths after open
    // close it by hand.
    return std::shared_ptr<FileByteSource>(new FileByteSource(path, fd, offset, size));
}

FileByteSource::~FileByteSource() {
    ::close(fd_);
}

bool FileByteSource::ReadAt(std::uint64_t pos, void* dst, std::size_t n) const {
    if (!RangeInside(pos, n, size_)) {
        return false;
    }
    auto* out = static_cast<char*>(dst);
    std::uint64_t at = base_ + pos;
    // pread may deliver fewer bytes than asked, so the loop advances until n reaches 0. It leaves
    // the descriptor's own file offset alone, so reads through one source do not move each other's
    // position.
    while (n > 0) {
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false; // error, or the file shrank under us
        }
        out += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool MemoryByteSource::ReadAt(std::uint64_t pos, void* dst, std::size_t n) const {
    if (!RangeInside(pos, n, bytes_.size())) {
        return false;
    }
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (n > 0) {
        std::memcpy(dst, bytes_.data() + pos, n);
    }
    return true;
}

bool SubByteSource::ReadAt(std::uint64_t pos, void* dst, std::size_t n) const {
    if (!RangeInside(pos, n, size_)) {
        return false;
    }
    return parent_->ReadAt(offset_ + pos, dst, n);
}

} // namespace engine
