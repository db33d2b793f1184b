#pragma once
// The virtual file system: a search path of mounted archives and directories in which
// relative names are looked up, first mount first. Mount and query calls report failure
// only through their results; they never throw.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kest {

// Results of the direct-file lookup.
enum class PhysFSFileState : std::int32_t { DirectAccess = 0, NotExists = -1, Compressed = -2 };

class PhysFS {
public:
    PhysFS() = delete;

    static bool Initialize();
    static bool Deinitialize();

    // offset and length both 0 mount the whole file or directory; otherwise the archive is
    // the byte range of length bytes at offset in NewDir. Append false puts it in front.
    static bool AddToSearchPath(const std::string& NewDir, bool Append, std::uint32_t offset,
                                std::uint32_t length, const std::string& alias);
    static bool RemoveFromSearchPath(const std::string& OldDir, const std::string& alias);
    static std::vector<std::string> GetSearchPath();

    // Where Filename's bytes lie uncompressed on disk. RealFile is the caller's reusable
    // buffer: its capacity is what the native side may fill, and it grows once when the
    // native side asks for more. On any result but DirectAccess RealFile is left empty.
    // Returns a PhysFSFileState value.
    static int GetDirectFile(const std::string& Filename, std::string& RealFile,
                             std::uint64_t& Offset);

    static bool Exists(const std::string& Filename);
    // The real directory or archive holding Filename; nullopt when it is not found.
    static std::optional<std::string> GetRealDir(const std::string& Filename);
    static std::vector<std::string> EnumerateFiles(const std::string& Dirname);
    static bool IsDirectory(const std::string& Filename);

    // The native layer's last error text (empty when it gives none).
    static std::string GetLastError();
};

} // namespace kest
