#pragma once
// Writes a zip archive through libzip to a temporary file beside the target and renames it
// into place, so a failed build never leaves a half-written archive instead of a good one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::pack {

class ZipWriter {
public:
    enum class Method { Store, Deflate };

    explicit ZipWriter(std::filesystem::path target) : target_(std::move(target)) {}

    void AddBytes(std::string name, std::vector<std::uint8_t> bytes, Method method);
    void AddFile(std::string name, std::filesystem::path file, Method method);
    // Throws PackError naming the archive on failure; the target is then untouched.
    void Commit();

private:
    struct Item {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::filesystem::path file;
        Method method;
    };
    std::filesystem::path target_;
    std::vector<Item> items_;
};

// Writes bytes to path through a temporary file and a rename.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace kest::pack
