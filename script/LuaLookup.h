#pragma once
// Reading functions out of Lua tables without raising on values of other kinds.
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaRef.h"

namespace kest {

// t[key] as an ordinary table read (metamethods apply, dots are part of the key) when it
// is a function; an empty handle otherwise.
inline engine::lua::LuaFunction LookupFunction(const engine::lua::LuaTable& t, const char* key) {
    lua_State* L = t.state();
    engine::lua::detail::StackGuard guard{L, lua_gettop(L)};
    t.Push(L);
    int index = lua_gettop(L);
    lua_pushstring(L, key);
    engine::lua::detail::GetTableProtected(L, index);
    if (!lua_isfunction(L, -1)) {
        return {};
    }
    return engine::lua::LuaFunction(L, -1);
}

} // namespace kest
