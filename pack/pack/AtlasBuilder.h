#pragma once
// Packs sprite images into one atlas texture (rows of images, tallest first).
#include <cstdint>
#include <string>
#include <vector>

namespace kest::pack {

struct AtlasImage {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AtlasPlacement {
    std::string name;
    int x = 0; // from the left
    int y = 0; // from the top
    int width = 0;
    int height = 0;
};

struct AtlasResult {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> png;
    std::vector<AtlasPlacement> placements;
};

class AtlasBuilder {
public:
    static constexpr int kPadding = 2;
    // Throws PackError when the images do not fit the largest texture size.
    static AtlasResult Build(std::vector<AtlasImage> images, const std::string& atlasName);
    static std::vector<std::uint8_t> EncodePng(int width, int height,
                                               const std::vector<std::uint8_t>& rgba);
};

} // namespace kest::pack
