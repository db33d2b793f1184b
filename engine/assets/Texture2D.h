#pragma once
// Textures: a size, and for 2-D textures the decoded RGBA pixels (8 bits per channel,
// rows from the top).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Texture : public Object {
public:
    static constexpr std::string_view kTypeName = "Texture";
    using Object::Object;
    std::string_view TypeName() const override { return kTypeName; }
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    int width_ = 0;
    int height_ = 0;
};

class Texture2D : public Texture {
public:
    static constexpr std::string_view kTypeName = "Texture2D";
    Texture2D(int width, int height);
    std::string_view TypeName() const override { return kTypeName; }

    // Replaces size and pixels with the decoded PNG; false (texture unchanged) on bad data.
    bool LoadImage(std::span<const std::uint8_t> png, std::string* error = nullptr);
    static std::shared_ptr<Texture2D> FromPng(std::string name, std::span<const std::uint8_t> png,
                                              std::string* error = nullptr);

    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // RGBA of one pixel (x from the left, y from the top); zero outside the texture.
    std::uint32_t GetPixel(int x, int y) const;

private:
    std::vector<std::uint8_t> pixels_;
};

} // namespace engine
