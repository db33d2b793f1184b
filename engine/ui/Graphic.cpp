/*
 * Gives UI elements their rectangle, their canvas and a rectangular hit test, and holds the fill
 * setter of Image.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

namespace engine {

// Null when the object has a plain Transform, which makes Raycast miss.
RectTransform* Graphic::rectTransform() const {
    return dynamic_cast<RectTransform*>(transform());
}

Canvas* Graphic::canvas() const {
    return gameObject() != nullptr ? gameObject()->GetComponentInParent<Canvas>() : nullptr;
}

// Compares screen pixels with world coordinates directly, as a screen-overlay canvas allows.
bool Graphic::Raycast(Vector2 screenPoint) const {
    RectTransform* rt = rectTransform();
    if (rt == nullptr) {
        return false;
    }
    Rect r = rt->WorldRect();
    // Edges count as inside.
    return screenPoint.x >= r.xMin() && screenPoint.x <= r.xMax() && screenPoint.y >= r.yMin() &&
           screenPoint.y <= r.yMax();
}

void Image::set_fillAmount(float value) {
    // NaN (a 0/0 progress) shows as empty.
    fillAmount_ = value == value ? Mathf::Clamp01(value) : 0.0f;
}

} // namespace engine
