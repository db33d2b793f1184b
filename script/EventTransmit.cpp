/*
 * Relays clicks, presses and releases to the target's own handlers of the same kind. A click uses
 * the target up, and without a target events are dropped.
 */
#include "script/EventTransmit.h"

#include "engine/core/GameObject.h"

namespace kest {

void EventTransmit::SetTargetTransform(engine::Transform* trf) {
    // A null transform clears the target.
    target = engine::Ref<engine::GameObject>(trf != nullptr ? trf->gameObject() : nullptr);
}

void EventTransmit::OnPointerClick(engine::PointerEventData& eventData) {
    if (engine::GameObject* go = target.get()) {
        // Cleared first: the target's handler may set a new target.
        target.reset();
        engine::ExecuteEvents::Execute<engine::IPointerClickHandler>(
            go, eventData, &engine::IPointerClickHandler::OnPointerClick);
    }
}

void EventTransmit::OnPointerDown(engine::PointerEventData& eventData) {
    if (engine::GameObject* go = target.get()) {
        engine::ExecuteEvents::Execute<engine::IPointerDownHandler>(
            go, eventData, &engine::IPointerDownHandler::OnPointerDown);
    }
}

void EventTransmit::OnPointerUp(engine::PointerEventData& eventData) {
    // The target is read again here, so a release goes to whatever is set now, not necessarily to
    // the object that got the press.
    if (engine::GameObject* go = target.get()) {
        engine::ExecuteEvents::Execute<engine::IPointerUpHandler>(
            go, eventData, &engine::IPointerUpHandler::OnPointerUp);
    }
}

} // namespace kest
