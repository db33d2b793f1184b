#pragma once
// Forwards pointer events on a UI element to another scene object: a click once per
// SetTargetTransform, presses and releases for as long as the target is set.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/EventSystem.h"

namespace kest {

class EventTransmit : public engine::Behaviour,
                      public engine::IPointerClickHandler,
                      public engine::IPointerDownHandler,
                      public engine::IPointerUpHandler {
public:
    engine::Ref<engine::GameObject> target;

    void SetTargetTransform(engine::Transform* trf);
    void ResetTarget() { target.reset(); }

    void OnPointerClick(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
};

KEST_TYPE(EventTransmit, (engine::Behaviour), (target))

} // namespace kest
