// LuaManager for scripts: the update event and the memory figures.
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"
#include "script/LuaManager.h"
#include "script/LuaStaticProperties.h"

namespace kest {

// Registers LuaManager under the engine's Behaviour class and adds its static functions one by
// one. The get_ entries are plain functions in the statics table; the closing Enable call is what
// serves scripts that write LuaManager.TotalUsedMemory without parentheses.
void wrap_LuaManager(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    using engine::lua::LuaFunction;
    auto lm = env.Class<LuaManager, engine::Behaviour>("LuaManager", "The Lua environment's host.");
    lm.Static(
          "AddUpdate", [](LuaFunction fn) { return LuaManager::AddUpdate(std::move(fn)); },
          Doc("Subscribes a function to the per-frame update event; returns a token.", {"fn"}))
        .Static(
            "RemoveUpdate", [](LuaFunction fn) { LuaManager::RemoveUpdate(fn); },
            Doc("Unsubscribes the function (one subscription).", {"fn"}))
        .Static("get_TotalUsedMemory", &LuaManager::TotalUsedMemory,
                "LuaManager.TotalUsedMemory: KB in use.")
        .Static("get_TotalAppliedMemory", &LuaManager::TotalAppliedMemory,
                "LuaManager.TotalAppliedMemory: KB held by the allocator.")
        .Static(
            "get_instance", [] { return LuaManager::instance(); }, "The component.");
    // Comes after the last Static call, when the table it receives already holds the get_
    // functions.
    LuaStaticProperties::Enable(env, lm.statics());
}

} // namespace kest
