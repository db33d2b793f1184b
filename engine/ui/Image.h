#pragma once
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Graphic.h"

namespace engine {

enum class ImageType { Simple, Sliced, Tiled, Filled };
KEST_ENUM(ImageType, Simple, Sliced, Tiled, Filled)
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
KEST_ENUM(FillMethod, Horizontal, Vertical, Radial90, Radial180, Radial360)

// An image showing a sprite asset (the sprite type lives with the assets; held as an
// engine object reference).
class Image : public Graphic {
public:
    Ref<Object> sprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    bool preserveAspect = false;

    float fillAmount() const { return fillAmount_; }
    // Clamped to 0..1.
    void set_fillAmount(float value);

private:
    float fillAmount_ = 1.0f;
};

// An image showing a texture asset with a UV rectangle.
class RawImage : public Graphic {
public:
    Ref<Object> texture;
    Rect uvRect = {0, 0, 1, 1};
};

KEST_TYPE(Image, (Graphic), (sprite, type, fillMethod, preserveAspect))
KEST_TYPE(RawImage, (Graphic), (texture))

} // namespace engine
