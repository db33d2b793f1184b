#pragma once
// Reads the targets of local URLs: "file://<path>" and the archive form
// "jar:file://<archive>!/<entry>" (a file inside the application archive).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class LocalUrlReader {
public:
    struct Target {
        std::string path;  // the file, or the archive
        std::string entry; // the entry inside the archive; empty for a plain file
    };
    // The target of a file:// or jar:file:// URL (schemes compared case-insensitively,
    // %XX escapes decoded), or none for any other URL.
    static std::optional<Target> Parse(std::string_view url);
    static bool IsLocal(std::string_view url) { return Parse(url).has_value(); }
    // The whole content, or none with a reason in error.
    static std::optional<std::vector<std::uint8_t>> Read(const Target& target, std::string& error);
};

} // namespace engine
