#pragma once
// The generic byte stream that file-like classes derive from, with the two exceptions
// the I/O layer raises.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace engine {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NotSupportedException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Stream {
public:
    virtual ~Stream() = default;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;
    virtual std::int64_t Length() = 0;
    virtual std::int64_t Position() = 0;
    virtual void SetPosition(std::int64_t value) = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual void SetLength(std::int64_t value) = 0;
    // Reads up to count bytes into buffer[offset...]; returns the count read (0 at the end).
    virtual std::int64_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                              std::size_t count) = 0;
    virtual void Write(std::span<const std::uint8_t> buffer, std::size_t offset,
                       std::size_t count) = 0;

    void Dispose() { Close(); }

protected:
    // Rejects a window that does not lie inside the caller's buffer.
    static void CheckRange(std::size_t bufferSize, std::size_t offset, std::size_t count) {
        if (offset > bufferSize || count > bufferSize - offset) {
            throw std::out_of_range("Offset and count exceed the buffer");
        }
    }
};

} // namespace engine
