#pragma once
// Which content package a downloaded patch was installed over. A patch is made against
// one package; after an app upgrade the old patch must not be mounted over the new
// package before the server's list has been applied again.
#include <string>

namespace kest {

class PackageStamp {
public:
    static constexpr const char* kFileName = "package.txt";

    // The stamp of the package the resource manager mounts: the CRC-32 and size of its
    // manifest bundle "main" (from the zip directory, so nothing is read in bulk).
    // Empty when the package cannot be read.
    static std::string Current();
    // The stamp recorded next to the local bundle list under root, or empty.
    static std::string Recorded(const std::string& localRoot);
    static bool Record(const std::string& localRoot, const std::string& stamp);

    // Replaces Current (tests).
    static inline std::string (*override_)() = nullptr;
};

} // namespace kest
