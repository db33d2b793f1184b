/*
 * Turns raw pointer positions into enter, exit, down, up, click and drag calls on scene objects.
 * State is kept per pointer id in one static map: PointerDown records the pressed object and the
 * possible drag object, PointerMove starts and feeds a drag, and PointerUp ends both and forgets
 * them. Each of the three hit-tests the position anew through RaycastAll. Handlers receive the
 * pointer's PointerEventData, whose handler-object fields are plain pointers copied by Sync from
 * tracked references, so Sync has to follow a change of those references before handlers run.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Engine.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <map>

namespace engine {

float EventSystem::pixelDragThreshold = 10.0f;

namespace {

struct PointerState {
    PointerEventData data;
    // Held as references so that destroyed objects read as none.
    Ref<GameObject> enter, press, rawPress, drag;
    // True from PointerDown to PointerUp; while false, a move updates hover but cannot drag.
    bool pressed = false;
};

struct EventState {
    std::map<int, PointerState> pointers;
    int resetToken = 0;
};

EventState& E() {
    static EventState state;
    // A nonzero token marks the listener as registered, so later calls skip this. The lambda goes
    // through E() again at reset time, when the state already exists.
    if (state.resetToken == 0) {
        state.resetToken = Engine::AddResetListener([] { E().pointers.clear(); });
    }
    return state;
}

// Walks the tree depth first, parent before children and siblings in order, so a later entry is
// drawn over an earlier one. An inactive object hides its whole subtree.
void Collect(GameObject* go, Vector2 point, std::vector<GameObject*>& drawOrder) {
    if (!go->activeInHierarchy()) {
        return;
    }
    for (auto* g : go->GetComponents<Graphic>()) {
        if (g->isActiveAndEnabled() && g->raycastTarget && g->Raycast(point)) {
            drawOrder.push_back(go);
            // One entry per object, even when several of its graphics contain the point.
            break;
        }
    }
    for (Transform* child : go->transform()->children()) {
        Collect(child->gameObject(), point, drawOrder);
    }
}

// Creates the state on first use of an id. Map nodes do not move, so the reference survives the
// insertion of other pointers, but not a clear of the map.
PointerState& Pointer(int id) {
    auto& p = E().pointers[id];
    p.data.pointerId = id;
    return p;
}

void Sync(PointerState& p) {
    p.data.pointerEnter = p.enter.get();
    p.data.pointerPress = p.press.get();
    p.data.rawPointerPress = p.rawPress.get();
    p.data.pointerDrag = p.drag.get();
}

// Sends exit before enter, and nothing while the hit stays the same. During OnPointerExit the data
// still names the old object, because the reference is replaced between the two calls.
void UpdateHover(PointerState& p, GameObject* hit) {
    GameObject* old = p.enter.get();
    if (old == hit) {
        return;
    }
    Sync(p);
    if (old != nullptr) {
        ExecuteEvents::ExecuteHierarchy<IPointerExitHandler>(old, p.data,
                                                             &IPointerExitHandler::OnPointerExit);
    }
    p.enter = Ref<GameObject>(hit);
    Sync(p);
    if (hit != nullptr) {
        ExecuteEvents::ExecuteHierarchy<IPointerEnterHandler>(
            hit, p.data, &IPointerEnterHandler::OnPointerEnter);
    }
}

} // namespace

std::vector<GameObject*> EventSystem::RaycastAll(Vector2 point) {
    std::vector<Canvas*> canvases;
    for (Canvas* c : GameObject::FindObjectsOfType<Canvas>()) {
        if (c->isActiveAndEnabled() && c->isRootCanvas()) {
            c->FitToScreen();
            canvases.push_back(c);
        }
    }
    // Higher sorting orders on top; among equals, later canvases on top.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        return a->sortingOrder < b->sortingOrder;
    });
    std::vector<GameObject*> result;
    // The ascending list is walked backwards and each draw order is reversed too. Canvases found
    // as A(5), B(0), C(5) sort to B, A, C and are hit-tested as C, A, B.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        std::vector<GameObject*> drawOrder;
        Collect((*it)->gameObject(), point, drawOrder);
        result.insert(result.end(), drawOrder.rbegin(), drawOrder.rend());
    }
    return result;
}

GameObject* EventSystem::Raycast(Vector2 point) {
    auto hits = RaycastAll(point);
    return hits.empty() ? nullptr : hits.front();
}

void EventSystem::PointerDown(Vector2 position, int pointerId) {
    PointerState& p = Pointer(pointerId);
    GameObject* hit = Raycast(position);
    p.data.delta = position - p.data.position;
    p.data.position = position;
    p.data.pressPosition = position;
    p.data.pointerCurrentRaycast = hit;
    p.data.pointerPressRaycast = hit;
    p.data.used = false;
    p.data.dragging = false;
    p.data.eligibleForClick = true;
    UpdateHover(p, hit);
    Sync(p);
    // Without a down handler, the object that would take the click counts as pressed, so an
    // element with just a click handler still gets its click.
    GameObject* press = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(
        hit, p.data, &IPointerDownHandler::OnPointerDown);
    if (press == nullptr) {
        press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);
    }
    p.press = Ref<GameObject>(press);
    p.rawPress = Ref<GameObject>(hit);
    // The drag object is picked at press time and stays the same wherever the pointer moves.
    p.drag = Ref<GameObject>(ExecuteEvents::GetEventHandler<IDragHandler>(hit));
    p.pressed = true;
    Sync(p);
}

void EventSystem::PointerMove(Vector2 position, int pointerId) {
    PointerState& p = Pointer(pointerId);
    GameObject* hit = Raycast(position);
    p.data.delta = position - p.data.position;
    p.data.position = position;
    p.data.pointerCurrentRaycast = hit;
    UpdateHover(p, hit);
    Sync(p);
    GameObject* drag = p.drag.get();
    if (!p.pressed || drag == nullptr) {
        return;
    }
    // Distance is measured from the press, so small moves add up: a press at (100, 100) moved to
    // (106, 108) is 10 pixels away and starts a drag at the default threshold.
    if (!p.data.dragging &&
        Vector2::Distance(position, p.data.pressPosition) >= pixelDragThreshold) {
        ExecuteEvents::Execute<IBeginDragHandler>(drag, p.data, &IBeginDragHandler::OnBeginDrag);
        p.data.dragging = true;
        // A press that turned into a drag is no click.
        if (p.press.get() != drag) {
            if (GameObject* press = p.press.get()) {
                ExecuteEvents::Execute<IPointerUpHandler>(press, p.data,
                                                          &IPointerUpHandler::OnPointerUp);
            }
            p.press.reset();
        }
        p.data.eligibleForClick = false;
        Sync(p);
    }
    // Also reached by the move that began the drag, so OnBeginDrag is followed by OnDrag at once.
    if (p.data.dragging) {
        ExecuteEvents::Execute<IDragHandler>(drag, p.data, &IDragHandler::OnDrag);
    }
}

void EventSystem::PointerUp(Vector2 position, int pointerId) {
    PointerState& p = Pointer(pointerId);
    // A release at a new place is first played as a move, which may still begin a drag and thereby
    // cancel the click.
    if (p.data.position.x != position.x || p.data.position.y != position.y) {
        PointerMove(position, pointerId);
    }
    GameObject* hit = Raycast(position);
    p.data.pointerCurrentRaycast = hit;
    Sync(p);
    GameObject* press = p.press.get();
    if (press != nullptr) {
        ExecuteEvents::Execute<IPointerUpHandler>(press, p.data, &IPointerUpHandler::OnPointerUp);
    }
    GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);
    // A click needs the release to resolve to the same handler object as the press, with no drag
    // begun in between.
    if (press != nullptr && press == clickHandler && p.data.eligibleForClick) {
        p.data.clickCount += 1;
        p.data.clickTime = Time::unscaledDeltaTime + static_cast<float>(Time::realtimeSinceStartup);
        ExecuteEvents::Execute<IPointerClickHandler>(press, p.data,
                                                     &IPointerClickHandler::OnPointerClick);
    }
    if (p.data.dragging) {
        if (GameObject* drag = p.drag.get()) {
            ExecuteEvents::Execute<IEndDragHandler>(drag, p.data, &IEndDragHandler::OnEndDrag);
        }
    }
    p.pressed = false;
    p.data.dragging = false;
    p.data.eligibleForClick = false;
    p.press.reset();
    p.rawPress.reset();
    p.drag.reset();
    // Touch semantics: a lifted finger leaves the element.
    UpdateHover(p, nullptr);
    Sync(p);
}

void EventSystem::Click(Vector2 position, int pointerId) {
    PointerDown(position, pointerId);
    PointerUp(position, pointerId);
}

// Unlike Pointer, this does not create a state for an unknown id. Sync runs first so that handler
// objects destroyed since the last event read as null.
const PointerEventData* EventSystem::GetPointer(int pointerId) {
    auto& pointers = E().pointers;
    auto it = pointers.find(pointerId);
    if (it == pointers.end()) {
        return nullptr;
    }
    Sync(it->second);
    return &it->second.data;
}

void EventSystem::Reset() {
    E().pointers.clear();
}

} // namespace engine
