#pragma once
// Turns animation events into script callbacks: clips call AnimationEvent(label), which
// raises eventTrigger and then every callback registered by key.
#include <functional>
#include <map>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/TypeRegistry.h"
#include "script/Animator.h"

namespace kest {

class LuaAnimationEvent : public engine::Behaviour {
public:
    using Callback = std::function<void(const std::string&)>;

    int objID = 0;
    engine::Ref<Animator> mAnimator;
    engine::Event<const std::string&> eventTrigger;
    std::map<std::string, Callback> dic;

    void AnimationEvent(const std::string& label);
    void Play(const std::string& stateName);
    void SetTrigger(const std::string& name);
    void AddListener(Callback call, const std::string& key);
    void RemoveListener(const std::string& key);
    void ClearListener();

protected:
    void Awake() override;
};

KEST_TYPE(LuaAnimationEvent, (engine::Behaviour), (objID))

} // namespace kest
