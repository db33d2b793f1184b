/*
 * Gives a class's statics table property syntax through a metatable, set by a small Lua chunk,
 * that turns access to absent keys into calls of the table's get_ and set_ functions.
 */
#include "script/LuaStaticProperties.h"

namespace kest {

void LuaStaticProperties::Enable(engine::lua::LuaEnv& env, const engine::lua::LuaTable& statics) {
    static constexpr const char* kChunk = R"(
local t = ...
setmetatable(t, {
  __index = function(_, k)
    local g = type(k) == "string" and rawget(t, "get_" .. k)
    if g then return g() end
  end,
  __newindex = function(_, k, v)
    local s = type(k) == "string" and rawget(t, "set_" .. k)
    if s then return s(v) end
    if type(k) == "string" and rawget(t, "get_" .. k) then
      error("cannot set read-only property '" .. k .. "'", 2)
    end
    rawset(t, k, v)
  end,
})
)";
    // The metamethods run only for keys absent from the table, so a raw field with a property's
    // name would hide its accessors.
    env.LoadString(kChunk, "LuaStaticProperties").Call(statics);
}

} // namespace kest
