/*
 * Turns a left-button click into onClick; other clicks are dropped without effect.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::OnPointerClick(PointerEventData& eventData) {
    if (!interactable || !isActiveAndEnabled() || eventData.button != InputButton::Left) {
        return;
    }
    onClick.Invoke();
}

} // namespace engine
