/*
 * Queues archive entries in memory and, in Commit, hands them to libzip in the order they were
 * added, writing a temporary file that is then renamed over the target. The Add calls do no file
 * I/O, so a missing or unreadable input shows up only in Commit.
 */
#include "pack/pack/ZipWriter.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include <zip.h>

#include "common/AtomicFile.h"
#include "pack/pack/PackError.h"

namespace kest::pack {
namespace {

// Staying in the target's folder keeps the later rename on one filesystem. With process id 42,
// a.zip gives a.zip.tmp-42.
std::filesystem::path TempBeside(const std::filesystem::path& target) {
    return target.string() + ".tmp-" + std::to_string(::getpid());
}

} // namespace

void ZipWriter::AddBytes(std::string name, std::vector<std::uint8_t> bytes, Method method) {
    items_.push_back({std::move(name), std::move(bytes), {}, method});
}

void ZipWriter::AddFile(std::string name, std::filesystem::path file, Method method) {
    items_.push_back({std::move(name), {}, std::move(file), method});
}

void ZipWriter::Commit() {
    std::filesystem::create_directories(target_.parent_path().empty() ? "."
                                                                      : target_.parent_path());
    const auto temp = TempBeside(target_);
    std::filesystem::remove(temp);
    int code = 0;
    zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw PackError(target_.string() + ": cannot create archive: " + text);
    }
    auto fail = [&](const std::string& what) {
        // The text is copied first because zip_discard frees the error state it comes from.
        std::string text = what + ": " + zip_strerror(za);
        zip_discard(za);
        std::filesystem::remove(temp);
        throw PackError(target_.string() + ": " + text);
    };
    for (auto& item : items_) {
        zip_source_t* src = nullptr;
        if (item.file.empty()) {
            // libzip borrows this memory (last argument 0) and reads it in zip_close, so items_
            // must not change before then.
            src = zip_source_buffer(za, item.bytes.data(), item.bytes.size(), 0);
        } else {
            src = zip_source_file(za, item.file.c_str(), 0, -1);
        }
        if (src == nullptr) {
            fail("cannot add " + item.name);
        }
        const zip_int64_t index = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful zip_file_add takes over src; after a failure, such as a name added
            // twice, the caller still has to free it.
            zip_source_free(src);
            fail("cannot add " + item.name);
        }
        const zip_int32_t method = item.method == Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) != 0) {
            fail("cannot set the compression of " + item.name);
        }
    }
    if (zip_close(za) != 0) {
        // A failed zip_close leaves the archive open, so fail can still read its error and discard
        // it.
        fail("cannot write archive");
    }
    std::error_code ec;
    std::filesystem::rename(temp, target_, ec);
    if (ec) {
        std::filesystem::remove(temp);
        throw PackError(target_.string() + ": cannot replace: " + ec.message());
    }
}

void WriteFileAtomically(const std::filesystem::path& path,
                         const std::vector<std::uint8_t>& bytes) {
    std::string error;
    // The leading :: picks the function in kest; the bare name would find this wrapper's own
    // namespace first.
    if (!::kest::WriteFileAtomically(path, bytes, &error)) {
        throw PackError(path.string() + ": " + error);
    }
}

} // namespace kest::pack
