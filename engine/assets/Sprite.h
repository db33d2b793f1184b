/*
 * Ties a shared texture to the rectangle, pivot and scale with which it is drawn. Create fills
 * these fields in one go and the accessors read them back; no setter changes them afterwards.
 * Holding the texture by shared_ptr keeps it alive at least as long as the sprite.
 */
#pragma once
// A rectangle of a texture with a pivot (normalised, (0.5, 0.5) is the centre).
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/Texture2D.h"

namespace engine {

class Sprite : public Object {
public:
    static constexpr std::string_view kTypeName = "Sprite";
    struct Rect {
        float x = 0, y = 0, width = 0, height = 0;
    };
    struct Pivot {
        float x = 0.5f, y = 0.5f;
    };

    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                          Pivot pivot, float pixelsPerUnit = 100.0f);
    std::string_view TypeName() const override { return kTypeName; }

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    Rect rect() const { return rect_; }
    Pivot pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Pivot pivot_;
    float pixelsPerUnit_ = 100.0f;
};

inline std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                              Pivot pivot, float pixelsPerUnit) {
    // No name is set here. SpriteAtlas files a sprite under name(), so one meant for an atlas
    // needs its name before it is added.
    auto sprite = std::make_shared<Sprite>();
    sprite->texture_ = std::move(texture);
    sprite->rect_ = rect;
    sprite->pivot_ = pivot;
    sprite->pixelsPerUnit_ = pixelsPerUnit;
    return sprite;
}

} // namespace engine
