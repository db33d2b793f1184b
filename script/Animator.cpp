/*
 * Logs Play and SetTrigger calls in order while keeping a separate list of the triggers still set.
 */
#include "script/Animator.h"

#include <algorithm>

namespace kest {

void Animator::Play(const std::string& stateName) {
    currentState = stateName;
    calls.push_back("play:" + stateName);
}

void Animator::SetTrigger(const std::string& name) {
    calls.push_back("trigger:" + name);
    // A trigger set twice is logged twice but stored once, so one reset clears it.
    if (!IsTriggerSet(name)) {
        triggers_.push_back(name);
    }
}

bool Animator::IsTriggerSet(const std::string& name) const {
    return std::find(triggers_.begin(), triggers_.end(), name) != triggers_.end();
}

void Animator::ResetTrigger(const std::string& name) {
    std::erase(triggers_, name);
}

} // namespace kest
