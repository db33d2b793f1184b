#include "engine/lua/LuaStaticProperties.h"

#include "engine/lua/LuaCall.h"

namespace engine::lua {
namespace {

// Plain C functions: class tables are read on every static access, so no Lua closure
// and no per-call string building beyond the accessor's name.
int StaticIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushfstring(L, "get_%s", lua_tostring(L, 2));
        if (lua_rawget(L, 1) == LUA_TFUNCTION) {
            lua_call(L, 0, 1);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int StaticNewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        const char* key = lua_tostring(L, 2);
        lua_pushfstring(L, "set_%s", key);
        if (lua_rawget(L, 1) == LUA_TFUNCTION) {
            lua_pushvalue(L, 3);
            lua_call(L, 1, 0);
            return 0;
        }
        lua_pushfstring(L, "get_%s", key);
        if (lua_rawget(L, 1) != LUA_TNIL) {
            // Level 1 of a C function is its caller: the message carries the position of
            // the script line that assigned.
            return luaL_error(L, "cannot set read-only property '%s'", key);
        }
        lua_pop(L, 2);
    }
    lua_rawset(L, 1);
    return 0;
}

} // namespace

void LuaStaticProperties::Enable(LuaEnv& env, const LuaTable& statics) {
    lua_State* L = env.L();
    detail::StackGuard guard{L, lua_gettop(L)};
    statics.Push(L);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &StaticIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &StaticNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
}

} // namespace engine::lua
