// EventTransmit for scripts.
#include "engine/lua/LuaEnv.h"
#include "script/EventTransmit.h"
#include "script/LuaApi.h"

namespace kest {

void wrap_EventTransmit(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    // target is bound with a getter alone and read from the component at each access, so a value a
    // script saved earlier does not follow a later change.
    env.Class<EventTransmit, engine::Behaviour>("EventTransmit",
                                                "Forwards pointer events to a target.")
        .Method("SetTargetTransform", &EventTransmit::SetTargetTransform, Doc("", {"trf"}))
        .Method("ResetTarget", &EventTransmit::ResetTarget)
        .Property("target", [](const EventTransmit& e) { return e.target.get(); });
}

} // namespace kest
