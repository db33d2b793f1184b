/*
 * Stores the body of a download in memory, in a file, or in a queue that its consumer drains.
 * ReceiveData appends and counts bytes, and a false return ends the transfer.
 */
#include "engine/web/DownloadHandler.h"

#include <algorithm>
#include <cstring>

namespace engine {

void DownloadHandlerBuffer::ReceiveContentLength(std::int64_t length) {
    DownloadHandler::ReceiveContentLength(length);
    // A trusted hint only up to a sane size; the vector still grows as bytes arrive.
    if (length > 0 && length <= (64 << 20)) {
        data_.reserve(static_cast<std::size_t>(length));
    }
}

bool DownloadHandlerBuffer::ReceiveData(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    CountReceived(bytes.size());
    return true;
}

DownloadHandlerFile::~DownloadHandlerFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// A repeated call closes the earlier file first. Mode "wb" empties an existing file.
bool DownloadHandlerFile::Prepare(std::string& error) {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        error = "Cannot create file: " + path_ + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// A short write, as on a full disk, returns false and is not counted.
bool DownloadHandlerFile::ReceiveData(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return false;
    }
    CountReceived(bytes.size());
    return true;
}

void DownloadHandlerFile::CompleteContent(bool success) {
    bool closedOk = true;
    if (file_ != nullptr) {
        // Closing flushes buffered bytes and can itself fail, which turns success into failure. It
        // also comes before the removal below.
        closedOk = std::fclose(file_) == 0;
        file_ = nullptr;
    }
    success = success && closedOk;
    if (!success && removeFileOnAbort) {
        std::remove(path_.c_str());
    }
    DownloadHandler::CompleteContent(success);
}

DownloadHandlerStream::ReadResult DownloadHandlerStream::Read(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), buffered());
    if (n > 0) {
        std::memcpy(out.data(), buffer_.data() + readPos_, n);
        readPos_ += n;
        if (readPos_ == buffer_.size()) {
            buffer_.clear();
            readPos_ = 0;
        } else if (readPos_ > buffer_.size() / 2) {
            // Drops the read part once it exceeds half, which limits copying: with 100 bytes,
            // reading 40 moves nothing, and 20 more erases 60 and keeps 40.
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_));
            readPos_ = 0;
        }
        return {n, ReadState::Data};
    }
    // An empty `out` also gets here, so End additionally requires an empty buffer.
    return {0, isDone() && buffered() == 0 ? ReadState::End : ReadState::Pending};
}

bool DownloadHandlerStream::ReceiveData(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    CountReceived(bytes.size());
    return true;
}

} // namespace engine
