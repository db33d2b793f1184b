/*
 * Converts between JSON text and Lua values through Boost.JSON and offers this to scripts as a
 * module table. Decoded arrays and objects get one of two shared marker metatables, which the
 * encoder reads back, so an empty array and an empty object survive a round trip. The recursive
 * converters report trouble by C++ exceptions; Decode and Encode catch them and return nil plus a
 * message, so none reaches Lua's frames.
 */
#include "engine/lua/LuaJson.h"

#include <boost/json.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace engine::lua {
namespace {

// Limits both directions. Encoding counts the outermost value as depth 0, so depth 200 still
// passes and 201 throws, which also ends the walk through a cyclic table.
constexpr int kMaxDepth = 200;
char kArrayKey = 0; // registry keys (addresses only)
char kObjectKey = 0;
constexpr const char* kTypeField = "__jsontype";

// The address of the static stands for JSON null. A nil cannot be stored in a table, so {"a":null}
// would otherwise lose its key.
void* NullValue() {
    static char null;
    return &null;
}

// Leaves the marker metatable on the stack. It is created on first use and cached in the registry,
// so tables of the same kind in a state share it.
void PushMarker(lua_State* L, const void* key, const char* type) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) {
        return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, type);
    lua_setfield(L, -2, kTypeField);
    // lua_rawsetp pops its value, so a copy is stored and the original stays for the caller.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

void Ensure(lua_State* L, int slots) {
    // Throws instead of using luaL_checkstack, whose Lua error could jump over the C++ frames of
    // the recursion.
    if (!lua_checkstack(L, slots)) {
        throw std::runtime_error("JSON too deeply nested");
    }
}

// Pushes exactly one value. Each level reserves its own few slots, enough for a table, a key and a
// value or marker.
void PushJson(lua_State* L, const boost::json::value& v) {
    Ensure(L, 4);
    switch (v.kind()) {
    case boost::json::kind::null:
        lua_pushlightuserdata(L, NullValue());
        break;
    case boost::json::kind::bool_:
        lua_pushboolean(L, v.get_bool() ? 1 : 0);
        break;
    case boost::json::kind::int64:
        lua_pushinteger(L, static_cast<lua_Integer>(v.get_int64()));
        break;
    case boost::json::kind::uint64:
        // Beyond the Lua integer range: a float keeps the magnitude.
        lua_pushnumber(L, static_cast<lua_Number>(v.get_uint64()));
        break;
    case boost::json::kind::double_:
        lua_pushnumber(L, v.get_double());
        break;
    case boost::json::kind::string: {
        const auto& s = v.get_string();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case boost::json::kind::array: {
        const auto& a = v.get_array();
        lua_createtable(L, static_cast<int>(a.size()), 0);
        lua_Integer i = 0;
        for (const auto& item : a) {
            PushJson(L, item);
            // JSON null arrives as light userdata, not nil, so the table has no holes: [10,null]
            // fills slots 1 and 2.
            lua_rawseti(L, -2, ++i);
        }
        PushMarker(L, &kArrayKey, "array");
        lua_setmetatable(L, -2);
        break;
    }
    case boost::json::kind::object: {
        const auto& o = v.get_object();
        lua_createtable(L, 0, static_cast<int>(o.size()));
        for (const auto& item : o) {
            lua_pushlstring(L, item.key().data(), item.key().size());
            PushJson(L, item.value());
            lua_rawset(L, -3);
        }
        PushMarker(L, &kObjectKey, "object");
        lua_setmetatable(L, -2);
        break;
    }
    }
}

// The marker of the table at idx: 1 array, 2 object, 0 none.
int MarkerOf(lua_State* L, int idx) {
    if (!lua_getmetatable(L, idx)) {
        // lua_getmetatable pushes nothing in this case, so there is nothing to pop.
        return 0;
    }
    // Raw access: a script's metatable may carry its own metamethods, and an error
    // raised here would unwind past the encoder's C++ frames.
    lua_pushstring(L, kTypeField);
    lua_rawget(L, -2);
    // The type is tested first because a script's own metatable may hold anything in this field.
    const char* type = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    int marker = 0;
    if (type != nullptr) {
        marker = std::string(type) == "array" ? 1 : std::string(type) == "object" ? 2 : 0;
    }
    lua_pop(L, 2);
    return marker;
}

// JSON keys are strings, so the integer key 5 becomes "5" and 1.5 becomes "1.5"; keys of other
// types, such as booleans, throw.
std::string KeyText(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
        std::size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) {
            return std::to_string(lua_tointeger(L, idx));
        } else {
            lua_pushvalue(L, idx); // tostring on a copy: the key must stay intact for lua_next
            std::string text = lua_tostring(L, -1);
            lua_pop(L, 1);
            return text;
        }
    default:
        throw std::runtime_error(std::string("cannot encode a table key of type ") +
                                 luaL_typename(L, idx));
    }
}

// May throw with values still on the stack; Encode resets the stack, so no level cleans up on
// failure.
boost::json::value ToJson(lua_State* L, int idx, int depth) {
    if (depth > kMaxDepth) {
        throw std::runtime_error("cannot encode: nesting too deep (a cycle?)");
    }
    Ensure(L, 4);
    // The pushes below would shift a relative index such as -1.
    idx = lua_absindex(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TNIL:
        return nullptr;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, idx) != 0;
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) {
            return static_cast<std::int64_t>(lua_tointeger(L, idx));
        } else {
            double d = lua_tonumber(L, idx);
            // JSON has no notation for infinity or NaN.
            if (!std::isfinite(d)) {
                throw std::runtime_error("cannot encode a non-finite number");
            }
            return d;
        }
    case LUA_TSTRING: {
        std::size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return boost::json::string(s, len);
    }
    case LUA_TLIGHTUSERDATA:
        // Just the module's own null is accepted; other light userdata ends at the throw below.
        if (lua_touserdata(L, idx) == NullValue()) {
            return nullptr;
        }
        break;
    case LUA_TTABLE: {
        int marker = MarkerOf(L, idx);
        auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
        // A marker settles the kind without looking at the keys, so a marked empty table becomes
        // [].
        bool asArray = marker == 1;
        // An unmarked table counts as an array only if its keys are exactly 1..n. An unmarked
        // empty table has n == 0 and becomes {}. {10,20,x=1} has n = 2 but 3 keys, so it becomes
        // an object with keys "1", "2" and "x".
        if (marker == 0 && n > 0) {
            lua_Integer count = 0;
            lua_pushnil(L);
            while (lua_next(L, idx) != 0) {
                ++count;
                lua_pop(L, 1);
            }
            // Keys exactly 1..n: the border n and the count agree only then (every key
            // counted is an integer in 1..n, since rawgeti(1..n) are all non-nil).
            bool dense = count == n;
            // Equal counts alone are not enough: for {1,2,nil,4,x=5}, if the border is 4, there
            // are also 4 keys, and only the nil at 3 shows that it is no array.
            for (lua_Integer i = 1; dense && i <= n; ++i) {
                dense = lua_rawgeti(L, idx, i) != LUA_TNIL;
                lua_pop(L, 1);
            }
            asArray = dense;
        }
        if (asArray) {
            boost::json::array a;
            a.reserve(static_cast<std::size_t>(n));
            for (lua_Integer i = 1; i <= n; ++i) {
                // A hole in a marked array reads as nil and is written as null.
                lua_rawgeti(L, idx, i);
                a.push_back(ToJson(L, -1, depth + 1));
                lua_pop(L, 1);
            }
            return a;
        }
        boost::json::object o;
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            std::string key = KeyText(L, -2);
            o[key] = ToJson(L, -1, depth + 1);
            // Pops the value but keeps the key, which lua_next needs to find the next entry.
            lua_pop(L, 1);
        }
        return o;
    }
    default:
        break;
    }
    throw std::runtime_error(std::string("cannot encode a value of type ") + luaL_typename(L, idx));
}

int Decode(lua_State* L) {
    std::size_t len = 0;
    // Tests the type first because lua_tolstring would also accept a number and convert it.
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
    if (text == nullptr) {
        lua_pushnil(L);
        lua_pushfstring(L, "decode: string expected, got %s", luaL_typename(L, 1));
        return 2;
    }
    int results = 1;
    {
        try {
            boost::json::parse_options options;
            options.max_depth = kMaxDepth;
            boost::system::error_code ec;
            boost::json::value v =
                boost::json::parse(boost::json::string_view(text, len), ec, {}, options);
            if (ec) {
                lua_pushnil(L);
                lua_pushstring(L, ("decode: " + ec.message()).c_str());
                results = 2;
            } else {
                int top = lua_gettop(L);
                try {
                    PushJson(L, v);
                } catch (...) {
                    // Drops the half-built tables, which also frees stack slots for the error
                    // message when the stack limit was the cause.
                    lua_settop(L, top);
                    throw;
                }
            }
        } catch (const std::exception& e) {
            lua_pushnil(L);
            lua_pushstring(L, (std::string("decode: ") + e.what()).c_str());
            results = 2;
        }
    }
    return results;
}

int Encode(lua_State* L) {
    // Fixes the stack at one slot, so a missing argument becomes nil and encodes as "null".
    lua_settop(L, 1);
    int results = 1;
    {
        try {
            std::string text = boost::json::serialize(ToJson(L, 1, 0));
            lua_settop(L, 1);
            lua_pushlstring(L, text.data(), text.size());
        } catch (const std::exception& e) {
            // A throw can come in the middle of a table walk; this clears the leftover keys and
            // values.
            lua_settop(L, 1);
            lua_pushnil(L);
            lua_pushstring(L, (std::string("encode: ") + e.what()).c_str());
            results = 2;
        }
    }
    return results;
}

// Marks the caller's table in place, replacing any metatable it had, and returns that same table.
// A non-table argument raises a Lua error before anything changes.
int Mark(lua_State* L, const void* key, const char* type) {
    luaL_checktype(L, 1, LUA_TTABLE);
    PushMarker(L, key, type);
    lua_setmetatable(L, 1);
    lua_settop(L, 1);
    return 1;
}

int MarkArray(lua_State* L) {
    return Mark(L, &kArrayKey, "array");
}
int MarkObject(lua_State* L) {
    return Mark(L, &kObjectKey, "object");
}

} // namespace

// Runs when a script first requires the module, which the LuaEnv constructor registers in
// package.preload; the table left on top becomes the module.
int LuaJson::Open(lua_State* L) {
    lua_createtable(L, 0, 5);
    lua_pushcfunction(L, &Decode);
    lua_setfield(L, -2, "decode");
    lua_pushcfunction(L, &Encode);
    lua_setfield(L, -2, "encode");
    lua_pushcfunction(L, &MarkArray);
    lua_setfield(L, -2, "array");
    lua_pushcfunction(L, &MarkObject);
    lua_setfield(L, -2, "object");
    // Exported so scripts can compare decoded values with null and write null themselves.
    lua_pushlightuserdata(L, NullValue());
    lua_setfield(L, -2, "null");
    return 1;
}

} // namespace engine::lua
