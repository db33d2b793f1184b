/*
 * Defines a label component that stores its string and text settings; as a Graphic it also takes
 * pointer hits while raycastTarget is on.
 */
#pragma once
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Graphic.h"

#include <string>

namespace engine {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
// Repeats the enumerators by name, so a new one belongs in both lists.
KEST_ENUM(TextAnchor, UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
          LowerLeft, LowerCenter, LowerRight)

// A text label (kept, not rendered).
class Text : public Graphic {
public:
    std::string text;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool supportRichText = true;
    Ref<Object> font;
};

KEST_TYPE(Text, (Graphic), (text, fontSize, alignment, supportRichText, font))

} // namespace engine
