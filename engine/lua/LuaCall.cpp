/*
 * Reads and writes Lua tables, by single key or dotted path, so that an error raised in a
 * metamethod reaches the C++ caller as a LuaException instead of jumping over its frames. Tables
 * without a metatable take the raw route; other containers go through lua_pcall with a traceback
 * handler. The path functions advance by replacing the container on top of the stack with the next
 * one.
 */
#include "engine/lua/LuaCall.h"

namespace engine::lua::detail {
namespace {

int GetThunk(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

int SetThunk(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

bool Indexable(lua_State* L, int idx) {
    int type = lua_type(L, idx);
    return type == LUA_TTABLE || type == LUA_TUSERDATA;
}

} // namespace

// The chosen message stays on the stack while the traceback is built, which keeps its pointer
// valid. Level 1 leaves this handler out of the trace.
int ErrorHandler(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (msg == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            msg = lua_tostring(L, -1);
        } else {
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

void ThrowTopError(lua_State* L) {
    std::size_t len = 0;
    const char* msg = lua_tolstring(L, -1, &len);
    // Copied before the pop, after which Lua may collect the string.
    std::string text =
        msg != nullptr ? std::string(msg, len) : std::string("(non-string Lua error)");
    lua_pop(L, 1);
    throw LuaException(text);
}

// Replaces the key on top with t[key]. t has to be an absolute index, since the pushes below would
// shift a relative one.
void GetTableProtected(lua_State* L, int t) {
    int key = lua_gettop(L);
    if (lua_type(L, t) == LUA_TTABLE && !lua_getmetatable(L, t)) {
        if (lua_isnil(L, key)) {
            lua_pushnil(L);
            lua_replace(L, key);
            return;
        }
        lua_rawget(L, t);
        return;
    }
    if (lua_type(L, t) == LUA_TTABLE) {
        lua_pop(L, 1); // the metatable
    }
    lua_pushcfunction(L, &ErrorHandler);
    lua_pushcfunction(L, &GetThunk);
    lua_pushvalue(L, t);
    lua_pushvalue(L, key);
    if (lua_pcall(L, 2, 1, key + 1) != LUA_OK) {
        ThrowTopError(L);
    }
    lua_replace(L, key);
    lua_settop(L, key);
}

void SetTableProtected(lua_State* L, int t) {
    int value = lua_gettop(L);
    int key = value - 1;
    // lua_rawset would raise a Lua error for a nil or NaN key outside this function's protected
    // call, so both are refused first; NaN is the one number unequal to itself.
    if (lua_isnil(L, key)) {
        throw LuaException("table index is nil");
    }
    if (lua_type(L, key) == LUA_TNUMBER && lua_tonumber(L, key) != lua_tonumber(L, key)) {
        throw LuaException("table index is NaN");
    }
    if (lua_type(L, t) == LUA_TTABLE && !lua_getmetatable(L, t)) {
        lua_rawset(L, t);
        return;
    }
    if (lua_type(L, t) == LUA_TTABLE) {
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, &ErrorHandler);
    lua_pushcfunction(L, &SetThunk);
    lua_pushvalue(L, t);
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    if (lua_pcall(L, 3, 0, value + 1) != LUA_OK) {
        ThrowTopError(L);
    }
    lua_settop(L, key - 1);
}

void WalkPath(lua_State* L, std::string_view path) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string_view segment =
            path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        int container = lua_gettop(L);
        // A path that breaks off yields nil: for "a.b.c" with a.b = 5, the step to c finds a
        // number and stops.
        if (!Indexable(L, container)) {
            lua_pushnil(L);
            lua_replace(L, container);
            return;
        }
        lua_pushlstring(L, segment.data(), segment.size());
        GetTableProtected(L, container);
        lua_replace(L, container);
        if (dot == std::string_view::npos) {
            return;
        }
        start = dot + 1;
    }
}

void OpenOrCreateField(lua_State* L, std::string_view key) {
    int container = lua_gettop(L);
    lua_pushlstring(L, key.data(), key.size());
    GetTableProtected(L, container);
    // Only nil is filled in; a value of another type, false included, is left for the caller to
    // check.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlstring(L, key.data(), key.size());
        lua_pushvalue(L, -2);
        SetTableProtected(L, container);
    }
    lua_replace(L, container);
}

std::string_view WalkPathForSet(lua_State* L, std::string_view path) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            // For "a.b.c" the value of a.b is now on top and "c" is returned as a view into path;
            // without a dot the stack is untouched.
            return path.substr(start);
        }
        std::string_view segment = path.substr(start, dot - start);
        OpenOrCreateField(L, segment);
        if (!Indexable(L, -1)) {
            throw LuaException("cannot set '" + std::string(path) + "': '" + std::string(segment) +
                               "' is not a table");
        }
        start = dot + 1;
    }
}

} // namespace engine::lua::detail
