#pragma once
// A minimal UI event system. Callers feed pointer positions (screen pixels, origin
// bottom-left); the topmost raycast target under the pointer is the hit (canvases by
// sortingOrder, then later siblings and children over earlier ones). Each event goes to
// the first object from the hit upwards that has a component implementing its handler
// interface, like the engine's event bubbling.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Transform.h"

#include <functional>
#include <vector>

namespace engine {

class GameObject;

enum class InputButton { Left, Right, Middle };

struct PointerEventData {
    int pointerId = 0;
    InputButton button = InputButton::Left;
    Vector2 position;
    Vector2 pressPosition;
    Vector2 delta;
    // The raycast hit under the pointer now, and when pressed.
    GameObject* pointerCurrentRaycast = nullptr;
    GameObject* pointerPressRaycast = nullptr;
    // Handler objects: the one entered, the one pressed, the one being dragged.
    GameObject* pointerEnter = nullptr;
    GameObject* pointerPress = nullptr;
    GameObject* rawPointerPress = nullptr;
    GameObject* pointerDrag = nullptr;
    bool dragging = false;
    bool eligibleForClick = false;
    int clickCount = 0;
    float clickTime = 0;
    bool used = false;
    void Use() { used = true; }
};

class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};
class IPointerEnterHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDrag(PointerEventData& eventData) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};

class ExecuteEvents {
public:
    // Calls fn on every enabled component of `target` implementing H; true if any.
    template <class H>
    static bool Execute(GameObject* target, PointerEventData& data,
                        void (H::*fn)(PointerEventData&));
    // The first object from `start` upwards with an enabled handler H, or null.
    template <class H>
    static GameObject* GetEventHandler(GameObject* start);
    // GetEventHandler then Execute; returns the handler object.
    template <class H>
    static GameObject* ExecuteHierarchy(GameObject* start, PointerEventData& data,
                                        void (H::*fn)(PointerEventData&));
};

class EventSystem {
public:
    // Pixels of movement after which a press turns into a drag.
    static float pixelDragThreshold;

    // Raycast targets under the point, topmost first.
    static std::vector<GameObject*> RaycastAll(Vector2 screenPoint);
    static GameObject* Raycast(Vector2 screenPoint);

    // Pointer input. Move also drives enter/exit and dragging while pressed.
    static void PointerDown(Vector2 position, int pointerId = 0);
    static void PointerMove(Vector2 position, int pointerId = 0);
    static void PointerUp(Vector2 position, int pointerId = 0);
    // Down then up at one place.
    static void Click(Vector2 position, int pointerId = 0);

    // The current press state of a pointer, or null.
    static const PointerEventData* GetPointer(int pointerId);
    static void Reset();
};

template <class H>
bool ExecuteEvents::Execute(GameObject* target, PointerEventData& data,
                            void (H::*fn)(PointerEventData&)) {
    if (!IsAlive(target)) {
        return false;
    }
    bool any = false;
    // Copy: handlers may add or remove components.
    auto components = target->components();
    for (auto& c : components) {
        auto* h = dynamic_cast<H*>(c.get());
        if (h == nullptr || c->IsDestroyed()) {
            continue;
        }
        if (auto* b = dynamic_cast<Behaviour*>(c.get()); b != nullptr && !b->isActiveAndEnabled()) {
            continue;
        }
        (h->*fn)(data);
        any = true;
    }
    return any;
}

template <class H>
GameObject* ExecuteEvents::GetEventHandler(GameObject* start) {
    for (GameObject* go = start; go != nullptr;) {
        for (auto& c : go->components()) {
            if (dynamic_cast<H*>(c.get()) == nullptr || c->IsDestroyed()) {
                continue;
            }
            auto* b = dynamic_cast<Behaviour*>(c.get());
            if (b == nullptr || b->isActiveAndEnabled()) {
                return go;
            }
        }
        Transform* parent = go->transform()->parent();
        go = parent != nullptr ? parent->gameObject() : nullptr;
    }
    return nullptr;
}

template <class H>
GameObject* ExecuteEvents::ExecuteHierarchy(GameObject* start, PointerEventData& data,
                                            void (H::*fn)(PointerEventData&)) {
    GameObject* handler = GetEventHandler<H>(start);
    if (handler != nullptr) {
        Execute<H>(handler, data, fn);
    }
    return handler;
}

} // namespace engine
