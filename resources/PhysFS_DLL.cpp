/*
 * Implements the native call table over the physfs library, adding aliased and byte-range mounts
 * and the lookup of directly readable bytes. Mounts() records each mount made here under the key
 * the library knows it by, and it must stay in step with the library: records are added after a
 * successful mount and dropped after a successful unmount or deinit. Archives are read through a
 * PHYSFS_Io built on a FileByteSource that the mount record shares. Calls to the library carry a
 * leading :: where the class has a member of the same name, since without it they would call
 * themselves.
 */
#include "resources/PhysFS_DLL.h"

#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipDirectory.h"

namespace kest {
namespace {

// One mount we made. The key is the name physfs knows the mount by: the path itself for
// directories and alias-less archives, path + "#" + alias otherwise, so one file can be
// mounted under several aliases.
struct Mount {
    std::string path;
    std::string alias;
    std::string key;
    bool isDirectory = false;
    // Shared with the library's Io objects; the record keeps it to read the zip directory and data
    // offsets itself.
    std::shared_ptr<const engine::FileByteSource> source; // archives only
    // Set once parsing was tried, even if it failed, so an archive that is not a zip is not parsed
    // again on each lookup.
    bool directoryRead = false;
    std::optional<engine::ZipDirectory> zip; // parsed on the first direct-file lookup
};

// Main thread only, like every call of this table.
std::list<Mount>& Mounts() {
    // A list keeps its elements in place, so Mount pointers and the path text returned by
    // PHYSFS_getRealDir stay valid while other mounts come and go.
    static std::list<Mount> mounts;
    return mounts;
}

Mount* FindByKey(const char* key) {
    // The library's getRealDir gives null for an unknown file, and its callers pass that straight
    // in.
    if (key == nullptr) {
        return nullptr;
    }
    for (auto& m : Mounts()) {
        if (m.key == key) {
            return &m;
        }
    }
    return nullptr;
}

// PHYSFS_Io over a byte source: every duplicate keeps its own position.
struct IoState {
    std::shared_ptr<const engine::FileByteSource> source;
    std::uint64_t pos = 0;
};

IoState* State(PHYSFS_Io* io) {
    return static_cast<IoState*>(io->opaque);
}

// Declared early because IoDuplicate calls it while its own body needs the address of IoDuplicate.
PHYSFS_Io* MakeIo(std::shared_ptr<const engine::FileByteSource> source);

PHYSFS_sint64 IoRead(PHYSFS_Io* io, void* buf, PHYSFS_uint64 len) {
    IoState* s = State(io);
    // Reads at an explicit position, so Io objects sharing one source do not disturb each other.
    const std::int64_t got = s->source->ReadSome(s->pos, buf, static_cast<std::size_t>(len));
    if (got < 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return -1;
    }
    // Advances by what was actually read, which may be less than len.
    s->pos += static_cast<std::uint64_t>(got);
    return got;
}

PHYSFS_sint64 IoWrite(PHYSFS_Io*, const void*, PHYSFS_uint64) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int IoSeek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
    IoState* s = State(io);
    // Seeking exactly to the end is allowed; only a position beyond it fails.
    if (offset > s->source->Size()) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    s->pos = offset;
    return 1;
}

PHYSFS_sint64 IoTell(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(State(io)->pos);
}

PHYSFS_sint64 IoLength(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(State(io)->source->Size());
}

PHYSFS_Io* IoDuplicate(PHYSFS_Io* io) {
    // The duplicate shares the source but starts at position 0. The library makes duplicates so
    // that files opened from one archive can be read independently.
    return MakeIo(State(io)->source);
}

int IoFlush(PHYSFS_Io*) {
    // Nothing is ever written through this Io, so a flush has nothing to do and reports success.
    return 1;
}

void IoDestroy(PHYSFS_Io* io) {
    // The state goes first, because it is reached through io. The source itself closes only when
    // its last shared owner lets go.
    delete State(io);
    delete io;
}

// The caller owns the result until PHYSFS_mountIo accepts it; from then on the library frees it
// through IoDestroy.
PHYSFS_Io* MakeIo(std::shared_ptr<const engine::FileByteSource> source) {
    auto* io = new PHYSFS_Io{};
    io->version = 0;
    io->opaque = new IoState{std::move(source), 0};
    io->read = IoRead;
    io->write = IoWrite;
    io->seek = IoSeek;
    io->tell = IoTell;
    io->length = IoLength;
    io->duplicate = IoDuplicate;
    io->flush = IoFlush;
    io->destroy = IoDestroy;
    return io;
}

bool IsDirectoryOnDisk(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing slashes are dropped so that exactly one separates the parts: "/data//" and "a.txt" give
// "/data/a.txt", and "/" gives "/a.txt".
std::string JoinPath(std::string dir, std::string_view name) {
    while (!dir.empty() && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/" + std::string(name);
}

// Copies text into the caller's buffer, or returns the capacity needed.
int CopyOut(const std::string& text, char* buffer, std::uint64_t capacity) {
    // The terminator counts: a 9-character path needs 10, so a capacity of 9 returns 10 and a
    // capacity of 10 copies and returns 0.
    const std::uint64_t needed = text.size() + 1;
    if (buffer == nullptr || needed > capacity) {
        // Clamped so that a huge size cannot turn negative and be taken for one of the error
        // results.
        return static_cast<int>(std::min<std::uint64_t>(needed, INT32_MAX));
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return 0;
}

} // namespace

int PhysFS_DLL::PHYSFS_init(const char* argv0) {
    return ::PHYSFS_init(argv0);
}

int PhysFS_DLL::PHYSFS_isInit() {
    return ::PHYSFS_isInit();
}

int PhysFS_DLL::PHYSFS_deinit() {
    const int result = ::PHYSFS_deinit();
    // A failed deinit leaves the library running with its mounts, so the records must stay too.
    if (result != 0) {
        Mounts().clear(); // the library destroyed every Io with its mounts
    }
    return result;
}

int PhysFS_DLL::PHYSFS_addToSearchPath(const char* newDir, int appendToPath, std::uint32_t offset,
                                       std::uint32_t length, const char* alias) {
    if (newDir == nullptr || *newDir == '\0') {
        PHYSFS_setErrorCode(PHYSFS_ERR_INVALID_ARGUMENT);
        return 0;
    }
    const std::string path = newDir;
    const std::string name = alias == nullptr ? "" : alias;
    for (const auto& m : Mounts()) {
        // Path and alias together identify a mount; offset and length take no part in the
        // comparison.
        if (m.path == path && m.alias == name) {
            return 1; // mounted already, as the library treats a repeated mount
        }
    }
    Mount mount;
    mount.path = path;
    mount.alias = name;
    if (IsDirectoryOnDisk(path)) {
        if (offset != 0 || length != 0) {
            PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
            return 0;
        }
        // A directory's key is its bare path whatever its alias, so a second alias would share the
        // first one's key, and removing either would unmount both. It is refused instead.
        if (FindByKey(path.c_str()) != nullptr) {
            PHYSFS_setErrorCode(PHYSFS_ERR_DUPLICATE);
            return 0;
        }
        if (::PHYSFS_mount(path.c_str(), nullptr, appendToPath) == 0) {
            return 0;
        }
        mount.key = path;
        mount.isDirectory = true;
        Mounts().push_back(std::move(mount));
        return 1;
    }
    std::optional<std::uint64_t> range;
    // An empty range means the whole file. Offset 4096 with length 1000 limits the source to bytes
    // 4096 through 5095.
    if (offset != 0 || length != 0) {
        range = length;
    }
    auto source = engine::FileByteSource::Open(path, offset, range);
    if (!source) {
        PHYSFS_setErrorCode(IsDirectoryOnDisk(path) ? PHYSFS_ERR_NOT_A_FILE : PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    // For example, "/data/a.zip" under the alias "dlc" becomes "/data/a.zip#dlc", which the
    // library sees as distinct from the same file under another alias.
    mount.key = name.empty() ? path : path + "#" + name;
    mount.source = source;
    PHYSFS_Io* io = MakeIo(source);
    if (::PHYSFS_mountIo(io, mount.key.c_str(), nullptr, appendToPath) == 0) {
        IoDestroy(io); // not taken over on failure
        return 0;
    }
    // Recorded only now, so a failed mount leaves no entry behind.
    Mounts().push_back(std::move(mount));
    return 1;
}

int PhysFS_DLL::PHYSFS_removeFromSearchPath(const char* oldDir, const char* alias) {
    const std::string path = oldDir == nullptr ? "" : oldDir;
    const std::string name = alias == nullptr ? "" : alias;
    auto& mounts = Mounts();
    for (auto it = mounts.begin(); it != mounts.end(); ++it) {
        if (it->path == path && it->alias == name) {
            // The library refuses to unmount while files from the mount are open; the record is
            // then kept so the call can be repeated.
            if (::PHYSFS_unmount(it->key.c_str()) == 0) {
                return 0;
            }
            mounts.erase(it);
            return 1;
        }
    }
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_MOUNTED);
    return 0;
}

char** PhysFS_DLL::PHYSFS_getSearchPath() {
    // The stock library takes its state lock here, which does not exist before init.
    if (::PHYSFS_isInit() == 0) {
        return nullptr;
    }
    // Entries are the library's mount names, so an archive mounted with an alias appears as
    // path#alias.
    return ::PHYSFS_getSearchPath();
}

char** PhysFS_DLL::PHYSFS_enumerateFiles(const char* dir) {
    if (::PHYSFS_isInit() == 0) {
        return nullptr;
    }
    return ::PHYSFS_enumerateFiles(dir);
}

void PhysFS_DLL::PHYSFS_freeList(void* list) {
    ::PHYSFS_freeList(list);
}

// Finds the mount that holds the file, then answers by kind: a directory gives the joined path and
// offset 0, while a zip gives the archive's path and the entry's position in it. Anything else
// that exists but has no plain bytes on disk gives -2.
int PhysFS_DLL::PHYSFS_getDirectFile(const char* filename, char* realFile, std::uint64_t length,
                                     std::uint64_t* offset) {
    if (filename == nullptr || offset == nullptr || ::PHYSFS_isInit() == 0) {
        PHYSFS_setErrorCode(PHYSFS_ERR_INVALID_ARGUMENT);
        return -1;
    }
    PHYSFS_Stat st{};
    if (::PHYSFS_stat(filename, &st) == 0 || st.filetype == PHYSFS_FILETYPE_DIRECTORY) {
        return -1;
    }
    // The library's own name is needed here, not the path returned by the wrapper below, because
    // only the key tells two aliases of one file apart.
    const char* realDir = ::PHYSFS_getRealDir(filename);
    if (realDir == nullptr) {
        return -1;
    }
    std::string_view name = filename;
    // The library accepts leading slashes, but the zip lookup and the path join take a relative
    // name.
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    Mount* mount = FindByKey(realDir);
    if (mount == nullptr) {
        // Mounted past this table: only a plain directory can be answered directly.
        if (!IsDirectoryOnDisk(realDir)) {
            return -2;
        }
        *offset = 0;
        return CopyOut(JoinPath(realDir, name), realFile, length);
    }
    if (mount->isDirectory) {
        *offset = 0;
        return CopyOut(JoinPath(mount->path, name), realFile, length);
    }
    if (!mount->directoryRead) {
        // Set before reading, so a failed parse also counts as done.
        mount->directoryRead = true;
        mount->zip = engine::ZipDirectory::Read(*mount->source);
    }
    const engine::ZipEntry* entry = mount->zip ? mount->zip->Find(name) : nullptr;
    if (entry == nullptr || !entry->IsStored()) {
        return -2; // another archive kind, or deflated: a stream can still read it
    }
    auto data = engine::ZipDirectory::DataOffset(*mount->source, *entry);
    if (!data) {
        return -2;
    }
    // The path comes first: if the buffer is too small, the needed capacity is returned and offset
    // is left untouched.
    const int result = CopyOut(mount->path, realFile, length);
    if (result == 0) {
        *offset = mount->source->baseOffset() + *data;
    }
    // On success the entry's offset within the archive has been added to the archive's own start:
    // base 4096 and data at 120 give 4216 in the real file.
    return result;
}

int PhysFS_DLL::PHYSFS_exists(const char* fname) {
    return ::PHYSFS_exists(fname);
}

int PhysFS_DLL::PHYSFS_isDirectory(const char* fname) {
    PHYSFS_Stat st{};
    // A failed stat gives 0, so a missing name is simply not a directory.
    return ::PHYSFS_stat(fname, &st) != 0 && st.filetype == PHYSFS_FILETYPE_DIRECTORY ? 1 : 0;
}

// Turns the library's key back into the path on disk, dropping any alias suffix. The pointer
// belongs to the mount record or the library, so copy it before unmounting.
const char* PhysFS_DLL::PHYSFS_getRealDir(const char* filename) {
    const char* key = ::PHYSFS_getRealDir(filename);
    const Mount* mount = FindByKey(key);
    return mount != nullptr ? mount->path.c_str() : key;
}

const char* PhysFS_DLL::PHYSFS_getLastError() {
    // Fetching the code also clears it in the library, so the same error can be read only once.
    return ::PHYSFS_getErrorByCode(::PHYSFS_getLastErrorCode());
}

PHYSFS_File* PhysFS_DLL::PHYSFS_openRead(const char* filename) {
    return ::PHYSFS_openRead(filename);
}

PHYSFS_File* PhysFS_DLL::PHYSFS_openWrite(const char* filename) {
    return ::PHYSFS_openWrite(filename);
}

PHYSFS_File* PhysFS_DLL::PHYSFS_openAppend(const char* filename) {
    return ::PHYSFS_openAppend(filename);
}

int PhysFS_DLL::PHYSFS_setBuffer(PHYSFS_File* handle, std::uint64_t bufsize) {
    return ::PHYSFS_setBuffer(handle, bufsize);
}

std::int64_t PhysFS_DLL::PHYSFS_read(PHYSFS_File* handle, void* buffer, std::uint32_t objSize,
                                     std::uint32_t objCount) {
    // Widened before multiplying, because 65536 objects of 65536 bytes would wrap to 0 in 32 bits.
    // The result counts bytes, not objects, and PHYSFS_write works the same way.
    return ::PHYSFS_readBytes(handle, buffer, static_cast<PHYSFS_uint64>(objSize) * objCount);
}

std::int64_t PhysFS_DLL::PHYSFS_write(PHYSFS_File* handle, const void* buffer,
                                      std::uint32_t objSize, std::uint32_t objCount) {
    return ::PHYSFS_writeBytes(handle, buffer, static_cast<PHYSFS_uint64>(objSize) * objCount);
}

int PhysFS_DLL::PHYSFS_seek(PHYSFS_File* handle, std::uint64_t pos) {
    return ::PHYSFS_seek(handle, pos);
}

std::int64_t PhysFS_DLL::PHYSFS_tell(PHYSFS_File* handle) {
    return ::PHYSFS_tell(handle);
}

std::int64_t PhysFS_DLL::PHYSFS_fileLength(PHYSFS_File* handle) {
    return ::PHYSFS_fileLength(handle);
}

int PhysFS_DLL::PHYSFS_flush(PHYSFS_File* handle) {
    return ::PHYSFS_flush(handle);
}

int PhysFS_DLL::PHYSFS_close(PHYSFS_File* handle) {
    return ::PHYSFS_close(handle);
}

// Works on a zip by its real path, independent of the mounts and of PHYSFS_init.
int PhysFS_DLL::ZIP_get_file_offset_length(const char* zipPath, const char* fileName,
                                           std::uint32_t* offset, std::uint32_t* length) {
    std::uint32_t dummyOffset = 0;
    std::uint32_t dummyLength = 0;
    // Null outputs are pointed at locals so that the rest can write without checking.
    offset = offset != nullptr ? offset : &dummyOffset;
    length = length != nullptr ? length : &dummyLength;
    *offset = 0;
    *length = 0;
    if (zipPath == nullptr || fileName == nullptr) {
        return 0;
    }
    std::uint64_t off = 0;
    std::uint64_t len = 0;
    // Values that do not fit 32 bits are refused rather than truncated: an offset of 4294967296
    // would otherwise come out as 0.
    if (!engine::LocateStoredZipEntry(zipPath, fileName, off, len) || off > UINT32_MAX ||
        len > UINT32_MAX) {
        return 0;
    }
    *offset = static_cast<std::uint32_t>(off);
    *length = static_cast<std::uint32_t>(len);
    return 1;
}

} // namespace kest
