/*
 * Adapts a native file handle to the engine's Stream interface. The constructor opens the file in
 * one of three modes and sets its buffer, and the other operations reach the handle through
 * Handle(), which rejects a closed stream. Close is the exception: it may be repeated, and it
 * marks the stream closed only once the native close has succeeded. Read and Write split large
 * requests into pieces the native 32-bit count can carry.
 */
#include "resources/PhysFSFileStream.h"

#include <limits>

#include "resources/PhysFSException.h"
#include "resources/PhysFS_DLL.h"

namespace kest {

PhysFSFileStream::PhysFSFileStream(const std::string& FileName, PhysFSFileMode FileMode,
                                   std::uint64_t BufferSize) {
    switch (FileMode) {
    case PhysFSFileMode::Append:
        pHandle = PhysFS_DLL::PHYSFS_openAppend(FileName.c_str());
        break;
    case PhysFSFileMode::Write:
        pHandle = PhysFS_DLL::PHYSFS_openWrite(FileName.c_str());
        break;
    case PhysFSFileMode::Read:
        pHandle = PhysFS_DLL::PHYSFS_openRead(FileName.c_str());
        break;
    default:
        throw PhysFSException("Invalid FileMode specified");
    }
    if (pHandle == nullptr) {
        throw PhysFSException();
    }
    // A BufferSize of 0, which the two-argument constructor passes, leaves the file unbuffered.
    if (PhysFS_DLL::PHYSFS_setBuffer(pHandle, BufferSize) == 0) {
        // Built before the close, since it captures the setBuffer error, which the close could
        // replace.
        PhysFSException error;
        PhysFS_DLL::PHYSFS_close(pHandle); // the destructor does not run for a failed ctor
        pHandle = nullptr;
        throw error;
    }
}

PhysFSFileStream::~PhysFSFileStream() {
    if (!Closed && pHandle != nullptr) {
        try {
            // If this close fails, the exception ends here, because one leaving a destructor would
            // terminate the program.
            Close();
        } catch (const PhysFSException&) {
            // Destruction must not throw; the handle is given up.
        }
    }
}

PHYSFS_File* PhysFSFileStream::Handle() {
    if (Closed || pHandle == nullptr) {
        throw PhysFSException("Stream is closed");
    }
    return pHandle;
}

std::int64_t PhysFSFileStream::Length() {
    const std::int64_t length = PhysFS_DLL::PHYSFS_fileLength(Handle());
    if (length == -1) {
        throw PhysFSException();
    }
    return length;
}

std::int64_t PhysFSFileStream::Position() {
    const std::int64_t pos = PhysFS_DLL::PHYSFS_tell(Handle());
    if (pos == -1) {
        throw PhysFSException();
    }
    return pos;
}

void PhysFSFileStream::SetPosition(std::int64_t value) {
    Seek(value, engine::SeekOrigin::Begin);
}

void PhysFSFileStream::Close() {
    if (Closed) {
        return;
    }
    // The native close can fail while flushing buffered writes, and the handle then stays open.
    // Closed and pHandle therefore change only after success, which lets the caller try again.
    if (PhysFS_DLL::PHYSFS_close(pHandle) == 0) {
        throw PhysFSException();
    }
    Closed = true;
    pHandle = nullptr;
}

void PhysFSFileStream::Flush() {
    if (PhysFS_DLL::PHYSFS_flush(Handle()) == 0) {
        throw PhysFSException();
    }
}

std::int64_t PhysFSFileStream::Seek(std::int64_t offset, engine::SeekOrigin origin) {
    if (origin != engine::SeekOrigin::Begin) {
        throw PhysFSException("Only seek origin of \"Begin\" is supported");
    }
    if (offset < 0 || PhysFS_DLL::PHYSFS_seek(Handle(), static_cast<std::uint64_t>(offset)) == 0) {
        throw PhysFSException();
    }
    return offset;
}

void PhysFSFileStream::SetLength(std::int64_t) {
    throw engine::NotSupportedException(
        "SetLength method not supported in PhysFSFileStream objects.");
}

std::int64_t PhysFSFileStream::Read(std::span<std::uint8_t> buffer, std::size_t offset,
                                    std::size_t count) {
    CheckRange(buffer.size(), offset, count);
    // Fetched before the loop, so a closed stream throws even when count is 0.
    PHYSFS_File* handle = Handle();
    std::int64_t total = 0;
    // The native count is 32-bit; larger reads go in pieces.
    while (count > 0) {
        // A count of 3000000000 is read as 2147483647 bytes and then 852516353.
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
        // With an object size of 1 the result counts bytes, so it can be added to total directly.
        const std::int64_t got = PhysFS_DLL::PHYSFS_read(handle, buffer.data() + offset, 1, piece);
        if (got == -1) {
            throw PhysFSException();
        }
        total += got;
        // Fewer bytes than asked for means the data ended here, so no further piece is requested
        // and total may be less than count.
        if (got < piece) {
            break;
        }
        offset += piece;
        count -= piece;
    }
    return total;
}

void PhysFSFileStream::Write(std::span<const std::uint8_t> buffer, std::size_t offset,
                             std::size_t count) {
    CheckRange(buffer.size(), offset, count);
    PHYSFS_File* handle = Handle();
    while (count > 0) {
        // Split at the same limit as in Read.
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
        if (PhysFS_DLL::PHYSFS_write(handle, buffer.data() + offset, 1, piece) == -1) {
            throw PhysFSException();
        }
        offset += piece;
        count -= piece;
    }
}

} // namespace kest
