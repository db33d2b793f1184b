/*
 * Builds a short text that identifies the mounted package, and reads and writes the copy kept
 * beside a patch. Current and Recorded both return empty text for "unknown", so two equal empty
 * stamps prove nothing and a comparison has to test for empty first.
 */
#include "update/PackageStamp.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/AtomicFile.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipDirectory.h"
#include "resources/ResourceManager.h"

namespace kest {

std::string PackageStamp::Current() {
    if (override_ != nullptr) {
        return override_();
    }
    const std::string& path = ResourceManager::PackagePath();
    if (path.empty()) {
        return {};
    }
    std::optional<std::uint64_t> length;
    // A size of 0 means no length is set; the optional then stays empty instead of asking for a
    // range of zero bytes.
    if (ResourceManager::PackageSize() != 0) {
        length = ResourceManager::PackageSize();
    }
    auto source = engine::FileByteSource::Open(path, ResourceManager::PackageOffset(), length);
    if (!source) {
        return {};
    }
    auto dir = engine::ZipDirectory::Read(*source);
    if (!dir) {
        return {};
    }
    const engine::ZipEntry* manifest = dir->Find(ResourceManager::kManifestBundle);
    if (manifest == nullptr) {
        return {};
    }
    char buffer[64];
    // A CRC of 0x1a2b and a size of 4096 give "00001a2b-1000". Changing this format makes stamps
    // recorded earlier stop matching.
    std::snprintf(buffer, sizeof buffer, "%08x-%llx", manifest->crc32,
                  static_cast<unsigned long long>(manifest->size));
    return buffer;
}

std::string PackageStamp::Recorded(const std::string& localRoot) {
    std::ifstream in(localRoot + "/" + kFileName, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PackageStamp::Record(const std::string& localRoot, const std::string& stamp) {
    return WriteFileAtomically(localRoot + "/" + kFileName, stamp);
}

} // namespace kest
