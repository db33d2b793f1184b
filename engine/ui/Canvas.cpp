/*
 * Fits a root overlay canvas to the screen and resolves which enabled canvas is outermost. Awake
 * ensures a RectTransform exists before calling FitToScreen, which returns early without one.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Application.h"
#include "engine/core/Transform.h"

namespace engine {

bool Canvas::isRootCanvas() const {
    Transform* t = transform();
    for (Transform* p = t != nullptr ? t->parent() : nullptr; p != nullptr; p = p->parent()) {
        // A disabled canvas higher up does not count, so this one can still be the root.
        if (auto* c = p->gameObject()->GetComponent<Canvas>(); c != nullptr && c->enabled()) {
            return false;
        }
    }
    return true;
}

Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    Transform* t = transform();
    for (Transform* p = t != nullptr ? t->parent() : nullptr; p != nullptr; p = p->parent()) {
        if (auto* c = p->gameObject()->GetComponent<Canvas>(); c != nullptr && c->enabled()) {
            // The walk goes on to the top, so the outermost enabled canvas wins.
            root = c;
        }
    }
    return root;
}

void Canvas::FitToScreen() {
    auto* rt = dynamic_cast<RectTransform*>(transform());
    if (rt == nullptr || renderMode != RenderMode::ScreenSpaceOverlay || !isRootCanvas()) {
        return;
    }
    // A zero or negative factor falls back to 1, which also keeps the divisions below valid.
    float scale = scaleFactor > 0 ? scaleFactor : 1.0f;
    float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    if (rt->parent() != nullptr) {
        // Kept at the origin of a plain parent; the overlay ignores parents.
        rt->SetParent(nullptr, false);
    }
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0.5f, 0.5f};
    // Dividing cancels the scale set below: 1920x1080 at factor 2 gives a 960x540 rect drawn twice
    // as large.
    rt->sizeDelta = {w / scale, h / scale};
    rt->set_localRotation(Quaternion::identity());
    rt->set_localScale({scale, scale, scale});
    rt->set_localPosition({w / 2, h / 2, 0});
}

void Canvas::Awake() {
    if (dynamic_cast<RectTransform*>(transform()) == nullptr) {
        gameObject()->AddComponent<RectTransform>();
    }
    FitToScreen();
}

} // namespace engine
