/*
 * Packs images into a power-of-two RGBA texture by filling rows from left to right, then encodes
 * it as PNG. Build sorts the images, picks a width from their total area, places them, and only
 * then knows the height and can allocate and copy pixels. EncodePng works on its own and takes any
 * tightly packed RGBA buffer.
 */
#include "pack/pack/AtlasBuilder.h"

#include <algorithm>
#include <cstring>

#include <png.h>

#include "pack/pack/PackError.h"

namespace kest::pack {
namespace {

constexpr int kMaxSize = 8192;

// Gives the smallest power of two not below v: 65 becomes 128, 64 stays 64, and anything up to 1
// gives 1. v must not exceed 2^30, the largest power of two an int holds.
int NextPow2(int v) {
    int p = 1;
    while (p < v) {
        p <<= 1;
    }
    return p;
}

} // namespace

std::vector<std::uint8_t> AtlasBuilder::EncodePng(int width, int height,
                                                  const std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call does the writing.
    // A row stride of 0 means tightly packed rows, so rgba must hold width * height * 4 bytes.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) {
        throw PackError(std::string("cannot encode PNG: ") + image.message);
    }
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
        throw PackError(std::string("cannot encode PNG: ") + image.message);
    }
    // The second call sets size to the bytes really written, so the buffer is cut to that.
    out.resize(size);
    return out;
}

AtlasResult AtlasBuilder::Build(std::vector<AtlasImage> images, const std::string& atlasName) {
    // Similar heights share a row, which wastes less space below the shorter images. The name
    // breaks ties, so the layout does not depend on input order as long as names differ.
    std::sort(images.begin(), images.end(), [](const AtlasImage& a, const AtlasImage& b) {
        return a.height != b.height ? a.height > b.height : a.name < b.name;
    });
    long long area = 0;
    int widest = 1;
    for (const auto& im : images) {
        area += static_cast<long long>(im.width + kPadding) * (im.height + kPadding);
        widest = std::max(widest, im.width + kPadding);
    }
    int width = NextPow2(std::max(widest, 64));
    // Three 100x100 images take 3 * 102 * 102 = 31212 pixels with padding. The width starts at
    // 128, whose square of 16384 is too small, and doubles to 256. Two images fit in a row, the
    // third starts at y 102, and the height of 204 is rounded up to 256.
    while (static_cast<long long>(width) * width < area && width < kMaxSize) {
        width *= 2;
    }
    AtlasResult result;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const auto& im : images) {
        if (x + im.width + kPadding > width) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        result.placements.push_back({im.name, x, y, im.width, im.height});
        x += im.width + kPadding;
        rowHeight = std::max(rowHeight, im.height + kPadding);
    }
    const int height = NextPow2(std::max(y + rowHeight, 1));
    if (width > kMaxSize || height > kMaxSize) {
        throw PackError(atlasName + ": sprites do not fit an atlas of " + std::to_string(kMaxSize) +
                        " pixels");
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
    // Placements were pushed in the sorted order of images, so the same index names the same image
    // in both.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& im = images[i];
        const auto& at = result.placements[i];
        for (int row = 0; row < im.height; ++row) {
            std::memcpy(pixels.data() + (static_cast<std::size_t>(at.y + row) * width + at.x) * 4,
                        im.rgba.data() + static_cast<std::size_t>(row) * im.width * 4,
                        static_cast<std::size_t>(im.width) * 4);
        }
    }
    result.width = width;
    result.height = height;
    result.png = EncodePng(width, height, pixels);
    return result;
}

} // namespace kest::pack
