// LuaScript for scripts: the private table, parameters, order and delay.
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"
#include "script/LuaScript.h"

namespace kest {

// Binds the component so that a script can reach its own table and tune when it is called. The
// order of calls matters: a parameter given after SetupScriptData has built the table comes too
// late for that build.
void wrap_LuaScript(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    // scriptData and ScriptName are given a getter and no setter, unlike the members bound with
    // Field.
    env.Class<LuaScript, engine::Behaviour>("LuaScript", "A component running one Lua chunk.")
        .Property(
            "scriptData", [](LuaScript& s) { return s.scriptData(); }, "The private table.")
        .Property("ScriptName", &LuaScript::ScriptName, "The name of the bound script.")
        .Method(
            "SetParameter", &LuaScript::SetParameter,
            Doc("Adds a text parameter (effective when the table is built).", {"name", "value"}))
        .Method("SetupScriptData", &LuaScript::SetupScriptData,
                "Builds the table and runs the chunk.")
        .Method("OnDelayShow", &LuaScript::OnDelayShow)
        .Field("updateOrder", &LuaScript::updateOrder, "Position in the per-frame order.")
        .Field("delayTime", &LuaScript::delayTime, "Delay of OnDelayShow after start, seconds.")
        .Field("delayCurTime", &LuaScript::delayCurTime);
}

} // namespace kest
