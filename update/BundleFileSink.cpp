/*
 * Hands out the sink that bytes are written through, a stdio file by default, and implements that
 * file sink as Open, then Write as often as needed, then Close, with each failure returned as
 * false plus an errno text.
 */
#include "update/BundleFileSink.h"

#include <cerrno>
#include <cstring>

namespace kest {
namespace {
BundleFileSink::Factory& InstalledFactory() {
    static BundleFileSink::Factory factory;
    return factory;
}
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

std::unique_ptr<BundleFileSink> BundleFileSink::Create() {
    if (auto& factory = InstalledFactory()) {
        return factory();
    }
    return std::make_unique<PlainFileSink>();
}

void BundleFileSink::SetFactory(Factory factory) {
    InstalledFactory() = std::move(factory);
}

PlainFileSink::~PlainFileSink() {
    // Still open only when Close was not called; an error here goes unreported, so a caller that
    // needs the data on disk has to call Close.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool PlainFileSink::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = ErrnoText(("cannot create " + path).c_str());
        return false;
    }
    return true;
}

bool PlainFileSink::Write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (file_ == nullptr) {
        error = "file not open";
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        error = ErrnoText("write failed");
        return false;
    }
    return true;
}

bool PlainFileSink::Close(std::string& error) {
    if (file_ == nullptr) {
        return true;
    }
    const bool flushed = std::fflush(file_) == 0;
    // Saved because fclose may overwrite errno; when both calls fail, the flush error is the one
    // reported.
    const int flushErrno = errno;
    const bool closed = std::fclose(file_) == 0;
    // fclose ends the stream even when it fails, so the pointer is dropped either way and the
    // destructor cannot close it again.
    file_ = nullptr;
    if (!flushed || !closed) {
        errno = flushed ? errno : flushErrno;
        error = ErrnoText("close failed");
        return false;
    }
    return true;
}

} // namespace kest
