#pragma once
// Small writers for content folders: plain files, solid-colour PNG images and PCM WAV
// sounds. Used to make example content and test fixtures.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::pack {

class ContentFiles {
public:
    // Writes root/relative (creating folders), replacing what is there.
    static void Write(const std::filesystem::path& root, const std::string& relative,
                      std::string_view bytes);
    static void Write(const std::filesystem::path& root, const std::string& relative,
                      const std::vector<std::uint8_t>& bytes);

    // A width x height PNG filled with one RGBA colour (0xRRGGBBAA).
    static std::vector<std::uint8_t> Png(int width, int height, std::uint32_t rgba);
    // A 16-bit PCM WAV of silence.
    static std::vector<std::uint8_t> Wav(int channels, int frequency, int frames);
};

} // namespace kest::pack
