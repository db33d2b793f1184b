// LuaAnimationEvent and its animator for scripts.
#include "engine/lua/LuaEnv.h"
#include "script/LuaAnimationEvent.h"
#include "script/LuaApi.h"

namespace kest {

void wrap_LuaAnimationEvent(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    using engine::lua::LuaFunction;
    // Play and SetTrigger are bound here on the animator itself and again below on
    // LuaAnimationEvent, so a script can call them on either.
    env.Class<Animator, engine::Behaviour>("Animator", "Plays states and sets triggers.")
        .Method("Play", &Animator::Play, Doc("", {"stateName"}))
        .Method("SetTrigger", &Animator::SetTrigger, Doc("", {"name"}))
        .Field("currentState", &Animator::currentState, {}, true);
    env.Class<LuaAnimationEvent, engine::Behaviour>("LuaAnimationEvent",
                                                    "Animation events to script callbacks.")
        .Field("objID", &LuaAnimationEvent::objID, {}, true)
        .Method("AnimationEvent", &LuaAnimationEvent::AnimationEvent,
                Doc("Raises an event.", {"label"}))
        .Method("Play", &LuaAnimationEvent::Play, Doc("", {"stateName"}))
        .Method("SetTrigger", &LuaAnimationEvent::SetTrigger, Doc("", {"name"}))
        .Method(
            "AddListener",
            [](LuaAnimationEvent& e, LuaFunction call, const std::string& key) {
                // An invalid function is ignored without an error, and nothing is replaced: a
                // listener already stored under the key stays. To take one away a script calls
                // RemoveListener.
                if (call.valid()) {
                    // The lambda holds its own copy of the function handle, so the Lua function
                    // stays referenced for as long as the listener is kept, even if the script
                    // drops it.
                    e.AddListener([call](const std::string& label) { call.Call(label); }, key);
                }
            },
            Doc("A function(label) under key (replacing an earlier one).", {"call", "key"}))
        .Method("RemoveListener", &LuaAnimationEvent::RemoveListener, Doc("", {"key"}))
        .Method("ClearListener", &LuaAnimationEvent::ClearListener);
}

} // namespace kest
