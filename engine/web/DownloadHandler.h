#pragma once
// Receivers of a web request's body. The pump hands every handler its announced length
// before the first byte and then the bytes in order; CompleteContent ends the body.
// A texture handler (downloaded PNG images) derives from DownloadHandlerBuffer and
// decodes in CompleteContent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;

    // Called when the request is sent; false (with a reason) fails the request at once.
    virtual bool Prepare(std::string& /*error*/) { return true; }
    // The announced body length, -1 when the response names none. Called again when a
    // later response (after a redirect) replaces the earlier one.
    virtual void ReceiveContentLength(std::int64_t length) { contentLength_ = length; }
    // The next bytes of the body; false aborts the transfer as a data processing error.
    virtual bool ReceiveData(std::span<const std::uint8_t> bytes) = 0;
    // Called once when the transfer has ended, successfully or not.
    virtual void CompleteContent(bool success) {
        done_ = true;
        succeeded_ = success;
    }
    // True asks the pump to hold the transfer until the consumer has caught up.
    virtual bool WantsPause() const { return false; }

    std::int64_t contentLength() const { return contentLength_; }
    std::uint64_t receivedBytes() const { return received_; }
    bool isDone() const { return done_; }

protected:
    void CountReceived(std::size_t n) { received_ += n; }

private:
    std::int64_t contentLength_ = -1;
    std::uint64_t received_ = 0;
    bool done_ = false;
    bool succeeded_ = false;
};

// Keeps the whole body in memory: text, bytes, or the bytes handed on (a bundle opened
// from memory takes them with TakeData without a copy).
class DownloadHandlerBuffer : public DownloadHandler {
public:
    bool ReceiveData(std::span<const std::uint8_t> bytes) override;
    void ReceiveContentLength(std::int64_t length) override;

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::string text() const { return std::string(data_.begin(), data_.end()); }
    std::vector<std::uint8_t> TakeData() { return std::move(data_); }

private:
    std::vector<std::uint8_t> data_;
};

// Writes the body to a file, created anew when the request is sent.
class DownloadHandlerFile : public DownloadHandler {
public:
    explicit DownloadHandlerFile(std::string path) : path_(std::move(path)) {}
    ~DownloadHandlerFile() override;

    bool Prepare(std::string& error) override;
    bool ReceiveData(std::span<const std::uint8_t> bytes) override;
    void CompleteContent(bool success) override;

    // Delete the partial file when the transfer fails.
    bool removeFileOnAbort = false;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

// Hands the body to its consumer piece by piece: the consumer reads what it wants each
// frame; the transfer is held while more than highWater bytes wait unread.
class DownloadHandlerStream : public DownloadHandler {
public:
    explicit DownloadHandlerStream(std::size_t highWater = 1 << 20) : highWater_(highWater) {}

    enum class ReadState { Data, Pending, End };
    struct ReadResult {
        std::size_t bytes = 0;
        ReadState state = ReadState::Pending;
    };
    // Copies up to out.size() waiting bytes. End: the body is over and fully read;
    // Pending: nothing waits yet.
    ReadResult Read(std::span<std::uint8_t> out);

    bool ReceiveData(std::span<const std::uint8_t> bytes) override;
    bool WantsPause() const override { return buffered() >= highWater_; }

    std::size_t buffered() const { return buffer_.size() - readPos_; }

private:
    std::size_t highWater_;
    std::vector<std::uint8_t> buffer_;
    std::size_t readPos_ = 0;
};

} // namespace engine
