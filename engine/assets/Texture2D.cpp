/*
 * Decodes PNG data into tightly packed RGBA bytes through libpng's simplified API and reads single
 * pixels back. LoadImage works on a local buffer and touches the texture last; FromPng wraps it to
 * build a named texture or return null.
 */
#include "engine/assets/Texture2D.h"

#include <png.h>

namespace engine {

Texture2D::Texture2D(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    // Widened before multiplying so that a large width times height does not overflow int.
    pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> png, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        if (error != nullptr) {
            *error = std::string("bad PNG: ") + image.message;
        }
        png_image_free(&image);
        return false;
    }
    // Guard the decoded size: a crafted header must not ask for gigabytes.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        if (error != nullptr) {
            *error = "PNG size out of range";
        }
        png_image_free(&image);
        return false;
    }
    // Must come before PNG_IMAGE_SIZE, which derives the bytes per pixel from the format. At the
    // largest accepted size the buffer takes 16384 * 16384 * 4 bytes, or 1 GiB.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        if (error != nullptr) {
            *error = std::string("bad PNG: ") + image.message;
        }
        png_image_free(&image);
        return false;
    }
    // Members change only after decoding has succeeded, so a failed load keeps the old image.
    width_ = static_cast<int>(image.width);
    height_ = static_cast<int>(image.height);
    pixels_ = std::move(pixels);
    return true;
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::string name, std::span<const std::uint8_t> png,
                                              std::string* error) {
    auto texture = std::make_shared<Texture2D>(0, 0);
    if (!texture->LoadImage(png, error)) {
        return nullptr;
    }
    texture->set_name(std::move(name));
    return texture;
}

std::uint32_t Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    // In a texture 10 pixels wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92. Red lands in
    // the highest byte of the result, alpha in the lowest.
    const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

} // namespace engine
