#pragma once
// The root of a UI hierarchy. A root canvas in screen-overlay mode spans the screen: its
// RectTransform is sized Screen::width x Screen::height and centred, so world x/y of its
// descendants are screen pixels (origin bottom-left).
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
KEST_ENUM(RenderMode, ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace)

class Canvas : public Behaviour {
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    // Higher orders are on top.
    int sortingOrder = 0;
    float scaleFactor = 1.0f;
    Ref<Object> worldCamera;

    bool isRootCanvas() const;
    Canvas* rootCanvas();
    // Re-applies the screen size to a root overlay canvas (also done in Awake and before
    // each hit test).
    void FitToScreen();

protected:
    void Awake() override;
};

KEST_TYPE(Canvas, (Behaviour), (renderMode, sortingOrder, scaleFactor, worldCamera))

} // namespace engine
