#pragma once
// Base of drawable UI elements: colour and whether pointer hits stop at it.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

class Canvas;
class RectTransform;

class Graphic : public Behaviour {
public:
    Color color = Color::white();
    bool raycastTarget = true;
    // The material asset, if any (an engine object defined by the render layer).
    Ref<Object> material;

    RectTransform* rectTransform() const;
    Canvas* canvas() const;
    // Whether a screen point falls inside the element (screen-overlay canvases).
    virtual bool Raycast(Vector2 screenPoint) const;
};

KEST_TYPE(Graphic, (Behaviour), (color, raycastTarget, material))

} // namespace engine
