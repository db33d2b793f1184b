#pragma once
#include "engine/core/Event.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"

namespace engine {

// Calls its onClick listeners when clicked while interactable and enabled.
class Button : public Behaviour, public IPointerClickHandler {
public:
    bool interactable = true;
    Ref<Graphic> targetGraphic;
    Event<> onClick;

    void OnPointerClick(PointerEventData& eventData) override;
};

KEST_TYPE(Button, (Behaviour), (interactable, targetGraphic))

} // namespace engine
