#pragma once
// The JSON module required as "rapidjson":
//   decode(text) -> value | nil, message     (never raises on bad input)
//   encode(value) -> text | nil, message
//   null                                      (JSON null, a light userdata)
//   array(t), object(t) -> t                  (marks how t encodes, even when empty)
// Integers stay Lua integers and floats stay floats in both directions. Decoded arrays
// and objects carry a marker metatable, so an empty array survives a round trip. An
// unmarked table encodes as an array when its keys are exactly 1..n (n > 0), otherwise
// as an object; an unmarked empty table encodes as an object ("{}"). Object key order
// follows Lua's traversal order.
#include <lua.hpp>

namespace engine::lua {

class LuaJson {
public:
    // The module's open function (for package.preload).
    static int Open(lua_State* L);
};

} // namespace engine::lua
