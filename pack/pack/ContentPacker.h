#pragma once
// Builds a content folder (docs/content.md) into asset bundles, the manifest bundle
// "main", the package "main.pkg", the built-in resources bundle and, on request, the
// application archive (docs/formats.md). Every input is read and checked before the first
// output is written; each output replaces the previous one only once it is complete.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kest::pack {

struct PackOptions {
    std::filesystem::path contentDir;
    std::filesystem::path outDir;
    // Deflate the bundles inside main.pkg (they then load through a stream, not in place).
    bool compress = false;
    // Also write the application archive here.
    std::optional<std::filesystem::path> appArchive;
    // Called after each step: steps done, steps in all, what was done.
    std::function<void(int done, int total, const std::string& item)> progress;
};

struct BuiltBundle {
    std::string name;
    std::string hash; // MD5 of the bundle file, hex
    std::uint64_t size = 0;
    std::vector<std::string> assets;
    std::vector<std::string> dependencies;
};

struct PackResult {
    bool ok = false;
    std::string error;                // names the offending file
    std::vector<BuiltBundle> bundles; // the manifest bundle "main" last
};

class ContentPacker {
public:
    static PackResult Pack(const PackOptions& options);
};

} // namespace kest::pack
