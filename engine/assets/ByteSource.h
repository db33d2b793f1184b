#pragma once
// Read-only byte ranges: a region of a file read with positioned reads (no copy of the
// whole range), or a block of memory. Bundles and zip archives are read through these so
// that "file + offset + size" and "bytes" look the same to the parsers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly n bytes at pos; false when [pos, pos+n) is outside or the read fails.
    virtual bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const = 0;
    // Reads up to n bytes at pos; returns the count read, or -1 on an I/O failure.
    std::int64_t ReadSome(std::uint64_t pos, void* dst, std::size_t n) const;
};

class FileByteSource : public ByteSource {
public:
    // Opens [offset, offset+length) of the file; without a length the range runs to the end.
    // Returns null (and an error text) when the file cannot be opened or the range is
    // outside the file.
    static std::shared_ptr<FileByteSource> Open(const std::string& path, std::uint64_t offset,
                                                std::optional<std::uint64_t> length,
                                                std::string* error = nullptr);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const override;

    const std::string& path() const { return path_; }
    // Position of the range's first byte in the file.
    std::uint64_t baseOffset() const { return base_; }

private:
    FileByteSource(std::string path, int fd, std::uint64_t base, std::uint64_t size)
        : path_(std::move(path)), fd_(fd), base_(base), size_(size) {}
    std::string path_;
    int fd_;
    std::uint64_t base_;
    std::uint64_t size_;
};

class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const override;
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A view of [offset, offset+size) of another source.
class SubByteSource : public ByteSource {
public:
    SubByteSource(std::shared_ptr<const ByteSource> parent, std::uint64_t offset,
                  std::uint64_t size)
        : parent_(std::move(parent)), offset_(offset), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const override;

private:
    std::shared_ptr<const ByteSource> parent_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

// True when [pos, pos+n) lies inside [0, size), without overflow.
inline bool RangeInside(std::uint64_t pos, std::uint64_t n, std::uint64_t size) {
    return pos <= size && n <= size - pos;
}

} // namespace engine
