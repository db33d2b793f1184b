#pragma once
// The native entry table of the virtual file system. Standard calls forward to the physfs
// library; four extensions are built here on top of it:
//   PHYSFS_addToSearchPath / PHYSFS_removeFromSearchPath  mount a file, a byte range of a
//       file, or a directory under an alias, and remove that mount again;
//   PHYSFS_getDirectFile       where a file's bytes lie uncompressed in a real file;
//   ZIP_get_file_offset_length where a stored entry's data lies inside a zip on disk.
// Archives (whole files or byte ranges) are mounted through our own PHYSFS_Io over
// positioned reads, so the library never needs the range as a file of its own. The alias
// only names the mount: every mount sits at the root of the search path.
#include <cstdint>

#include <physfs.h>

namespace kest {

class PhysFS_DLL {
public:
    static constexpr const char* kLibraryName = "physfs";

    static int PHYSFS_init(const char* argv0);
    static int PHYSFS_isInit();
    static int PHYSFS_deinit();

    // offset and length both 0: the whole file or directory; otherwise the archive is the
    // length bytes at offset inside the file newDir. Non-zero on success.
    static int PHYSFS_addToSearchPath(const char* newDir, int appendToPath, std::uint32_t offset,
                                      std::uint32_t length, const char* alias);
    static int PHYSFS_removeFromSearchPath(const char* oldDir, const char* alias);
    static char** PHYSFS_getSearchPath();
    static char** PHYSFS_enumerateFiles(const char* dir);
    static void PHYSFS_freeList(void* list);

    // 0: the bytes lie stored in realFile at *offset; -1: not found; -2: readable only
    // through a stream; > 0: realFile's capacity (length, counting the terminator) is too
    // small and the value is the capacity needed.
    static int PHYSFS_getDirectFile(const char* filename, char* realFile, std::uint64_t length,
                                    std::uint64_t* offset);

    static int PHYSFS_exists(const char* fname);
    static int PHYSFS_isDirectory(const char* fname);
    // The real file or directory that holds filename, or null.
    static const char* PHYSFS_getRealDir(const char* filename);
    static const char* PHYSFS_getLastError();

    static PHYSFS_File* PHYSFS_openRead(const char* filename);
    static PHYSFS_File* PHYSFS_openWrite(const char* filename);
    static PHYSFS_File* PHYSFS_openAppend(const char* filename);
    static int PHYSFS_setBuffer(PHYSFS_File* handle, std::uint64_t bufsize);
    static std::int64_t PHYSFS_read(PHYSFS_File* handle, void* buffer, std::uint32_t objSize,
                                    std::uint32_t objCount);
    static std::int64_t PHYSFS_write(PHYSFS_File* handle, const void* buffer, std::uint32_t objSize,
                                     std::uint32_t objCount);
    static int PHYSFS_seek(PHYSFS_File* handle, std::uint64_t pos);
    static std::int64_t PHYSFS_tell(PHYSFS_File* handle);
    static std::int64_t PHYSFS_fileLength(PHYSFS_File* handle);
    static int PHYSFS_flush(PHYSFS_File* handle);
    static int PHYSFS_close(PHYSFS_File* handle);

    // For an entry stored uncompressed: its data offset inside the archive file and its
    // size. Returns 1 on success; 0 (offset and length set to 0) when the archive or entry
    // is missing, unreadable, compressed, or beyond the 32-bit range.
    static int ZIP_get_file_offset_length(const char* zipPath, const char* fileName,
                                          std::uint32_t* offset, std::uint32_t* length);
};

} // namespace kest
