/*
 * Passes animation labels to eventTrigger and then to callbacks kept by key, and forwards Play and
 * SetTrigger to the Animator that Awake found; without one, both do nothing.
 */
#include "script/LuaAnimationEvent.h"

#include "engine/core/GameObject.h"

namespace kest {

void LuaAnimationEvent::Awake() {
    objID = gameObject()->GetInstanceID();
    mAnimator = engine::Ref<Animator>(GetComponent<Animator>());
    eventTrigger.RemoveAllListeners();
}

void LuaAnimationEvent::AnimationEvent(const std::string& label) {
    eventTrigger.Invoke(label);
    // A copy: a callback may add or remove listeners.
    auto callbacks = dic;
    // The map is sorted, so "a" runs before "b"; a callback removed meanwhile still runs this
    // time.
    for (auto& [key, call] : callbacks) {
        if (call) {
            call(label);
        }
    }
}

void LuaAnimationEvent::Play(const std::string& stateName) {
    if (auto* animator = mAnimator.get()) {
        animator->Play(stateName);
    }
}

void LuaAnimationEvent::SetTrigger(const std::string& name) {
    if (auto* animator = mAnimator.get()) {
        animator->SetTrigger(name);
    }
}

void LuaAnimationEvent::AddListener(Callback call, const std::string& key) {
    // An empty callback is ignored; any other replaces the one under the same key.
    if (call) {
        dic[key] = std::move(call);
    }
}

void LuaAnimationEvent::RemoveListener(const std::string& key) {
    dic.erase(key);
}

void LuaAnimationEvent::ClearListener() {
    dic.clear();
}

} // namespace kest
