#pragma once
// The least animator the shell needs: it records the state played and the triggers set,
// so that animation-driven script code can be run and checked without an animation
// runtime. Nothing is animated.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace kest {

class Animator : public engine::Behaviour {
public:
    // The state last played ("" before any).
    std::string currentState;
    // Every Play and SetTrigger call, in order ("play:<state>", "trigger:<name>").
    std::vector<std::string> calls;

    void Play(const std::string& stateName);
    void SetTrigger(const std::string& name);
    // Whether the trigger was set and not yet consumed.
    bool IsTriggerSet(const std::string& name) const;
    void ResetTrigger(const std::string& name);

private:
    std::vector<std::string> triggers_;
};

KEST_TYPE(Animator, (engine::Behaviour), (currentState))

} // namespace kest
