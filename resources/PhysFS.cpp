/*
 * Wraps the C-style calls of PhysFS_DLL in C++ types: integer results become bool, null-terminated
 * lists become vectors and a null directory becomes nullopt. It keeps no state of its own; mounts
 * and the last error live in the layer below. GetDirectFile is the one call with its own logic, a
 * retry that grows the caller's buffer.
 */
#include "resources/PhysFS.h"

#include <cstring>

#include "resources/PhysFS_DLL.h"

namespace kest {
namespace {

// Each entry becomes a string of the same bytes (no decoding); the list is then freed.
std::vector<std::string> TakeList(char** list) {
    std::vector<std::string> out;
    // A null list, as returned before initialization, reads as an empty one.
    if (list == nullptr) {
        return out;
    }
    for (char** p = list; *p != nullptr; ++p) {
        out.emplace_back(*p);
    }
    // Freed only after the strings have been copied, because the entries belong to the list.
    PhysFS_DLL::PHYSFS_freeList(list);
    return out;
}

} // namespace

bool PhysFS::Initialize() {
    // The library refuses a second init, so an initialized state counts as success; Deinitialize
    // treats the opposite state the same way.
    if (PhysFS_DLL::PHYSFS_isInit() != 0) {
        return true;
    }
    return PhysFS_DLL::PHYSFS_init("") != 0;
}

bool PhysFS::Deinitialize() {
    if (PhysFS_DLL::PHYSFS_isInit() == 0) {
        return true;
    }
    return PhysFS_DLL::PHYSFS_deinit() != 0;
}

bool PhysFS::AddToSearchPath(const std::string& NewDir, bool Append, std::uint32_t offset,
                             std::uint32_t length, const std::string& alias) {
    return PhysFS_DLL::PHYSFS_addToSearchPath(NewDir.c_str(), Append ? 1 : 0, offset, length,
                                              alias.c_str()) != 0;
}

bool PhysFS::RemoveFromSearchPath(const std::string& OldDir, const std::string& alias) {
    return PhysFS_DLL::PHYSFS_removeFromSearchPath(OldDir.c_str(), alias.c_str()) != 0;
}

std::vector<std::string> PhysFS::GetSearchPath() {
    return TakeList(PhysFS_DLL::PHYSFS_getSearchPath());
}

int PhysFS::GetDirectFile(const std::string& Filename, std::string& RealFile,
                          std::uint64_t& Offset) {
    auto call = [&]() {
        // The string is stretched to its full capacity so that the native side may write to all of
        // it.
        const std::size_t capacity = RealFile.capacity();
        RealFile.assign(capacity, '\0');
        return PhysFS_DLL::PHYSFS_getDirectFile(Filename.c_str(), RealFile.data(), capacity,
                                                &Offset);
    };
    RealFile.clear();
    int result = call();
    // A positive result is the capacity needed, terminator included: a 40-character path reports
    // 41, the buffer is reserved to at least 41 and the second call fits.
    if (result >= 1) {
        RealFile.clear();
        RealFile.reserve(static_cast<std::size_t>(result));
        result = call();
    }
    if (result != 0) {
        RealFile.clear();
    } else {
        // Cuts the padding off at the terminator the native side wrote.
        RealFile.resize(std::strlen(RealFile.c_str()));
    }
    return result;
}

bool PhysFS::Exists(const std::string& Filename) {
    return PhysFS_DLL::PHYSFS_exists(Filename.c_str()) != 0;
}

std::optional<std::string> PhysFS::GetRealDir(const std::string& Filename) {
    const char* dir = PhysFS_DLL::PHYSFS_getRealDir(Filename.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    return std::string(dir);
}

std::vector<std::string> PhysFS::EnumerateFiles(const std::string& Dirname) {
    return TakeList(PhysFS_DLL::PHYSFS_enumerateFiles(Dirname.c_str()));
}

bool PhysFS::IsDirectory(const std::string& Filename) {
    return PhysFS_DLL::PHYSFS_isDirectory(Filename.c_str()) != 0;
}

std::string PhysFS::GetLastError() {
    const char* text = PhysFS_DLL::PHYSFS_getLastError();
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace kest
