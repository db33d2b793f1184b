#pragma once
// A byte stream over one open file of the virtual file system. It owns the native handle;
// every native failure becomes a PhysFSException carrying the library's last error.
#include <cstdint>
#include <string>

#include "engine/assets/Stream.h"

struct PHYSFS_File;

namespace kest {

enum class PhysFSFileMode : std::int32_t { Read = 0, Write = 1, Append = 2 };

class PhysFSFileStream : public engine::Stream {
public:
    PhysFSFileStream(const std::string& FileName, PhysFSFileMode FileMode,
                     std::uint64_t BufferSize);
    PhysFSFileStream(const std::string& FileName, PhysFSFileMode FileMode)
        : PhysFSFileStream(FileName, FileMode, 0) {}
    ~PhysFSFileStream() override;
    PhysFSFileStream(const PhysFSFileStream&) = delete;
    PhysFSFileStream& operator=(const PhysFSFileStream&) = delete;

    // The capabilities do not depend on the open mode.
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return true; }
    bool CanWrite() const override { return true; }
    std::int64_t Length() override;
    std::int64_t Position() override;
    void SetPosition(std::int64_t value) override;
    void Close() override;
    void Flush() override;
    // Only SeekOrigin::Begin is supported.
    std::int64_t Seek(std::int64_t offset, engine::SeekOrigin origin) override;
    void SetLength(std::int64_t value) override;
    std::int64_t Read(std::span<std::uint8_t> buffer, std::size_t offset,
                      std::size_t count) override;
    void Write(std::span<const std::uint8_t> buffer, std::size_t offset,
               std::size_t count) override;

    bool IsClosed() const { return Closed; }

private:
    // The handle, valid until Close succeeded.
    PHYSFS_File* Handle();

    PHYSFS_File* pHandle = nullptr;
    bool Closed = false;
};

} // namespace kest
