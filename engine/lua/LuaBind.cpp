/*
 * Supplies the Lua side of bound classes: their metatables, the metamethods of boxed objects and
 * the choice between overloads. OpenClassTables builds a metatable once, keeps it in the registry
 * under the ClassInfo address and hands out its member tables. The index thunks hold those same
 * tables as upvalues, so members stored later are seen by existing objects. A base class has to be
 * opened before its derived classes.
 */
#include "engine/lua/LuaBind.h"

#include <algorithm>

namespace engine::lua::detail {
namespace {

constexpr const char* kMethods = ".methods";
constexpr const char* kGetters = ".getters";
constexpr const char* kSetters = ".setters";

// __index(obj, key): methods first, then property getters (both chained to the base).
int IndexThunk(lua_State* L) {
    lua_pushvalue(L, 2);
    // lua_gettable follows the __index chain, so the methods of all bases are searched before any
    // getter: a base method hides a getter of the same name in a derived class.
    if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) {
        return 1;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_gettable(L, lua_upvalueindex(2)) != LUA_TNIL) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Calls the setter found for the key, in this class or a base, as setter(obj, value). A member
// without a setter, such as a read-only field, ends in the error below.
int NewIndexThunk(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_gettable(L, lua_upvalueindex(1)) != LUA_TNIL) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    // lua_tostring would convert a number key in place, so a non-string key is named by its type:
    // obj[1] = x reports 'number'.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
    return luaL_error(L, "cannot set '%s' on %s (no such writable member)", key,
                      lua_tostring(L, lua_upvalueindex(2)));
}

int BoxGc(lua_State* L) {
    if (ObjectBox* box = ToBox(L, 1)) {
        box->~ObjectBox();
        box->magic = 0;
    }
    return 0;
}

int BoxToString(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    if (box == nullptr) {
        lua_pushliteral(L, "?");
    } else if (!box->Alive()) {
        lua_pushfstring(L, "%s: null", box->cls->name.c_str());
    } else {
        lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
    }
    return 1;
}

int BoxEq(lua_State* L) {
    ObjectBox* a = ToBox(L, 1);
    ObjectBox* b = ToBox(L, 2);
    bool same = false;
    if (a != nullptr && b != nullptr) {
        // If either box has an object, that pointer alone decides. Otherwise the class must match
        // along with the address, because a struct and its first field can share one address.
        if (a->object != nullptr || b->object != nullptr) {
            same = a->object == b->object;
        } else {
            same = a->ptr == b->ptr && a->cls == b->cls;
        }
    }
    lua_pushboolean(L, same ? 1 : 0);
    return 1;
}

// The upvalues are the closures keyed by arity, the name and the highest arity. With overloads for
// 1 and 3 arguments, a call with 2 finds nothing at 2 and takes 3; a call with 4 never enters the
// loop and fails.
int DispatchOverload(lua_State* L) {
    int n = lua_gettop(L);
    auto max = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    for (int arity = n; arity <= max; ++arity) {
        if (lua_rawgeti(L, lua_upvalueindex(1), arity) == LUA_TFUNCTION) {
            // The closure goes below its arguments; lua_call removes both, so whatever is then on
            // the stack is a result.
            lua_insert(L, 1);
            lua_call(L, n, LUA_MULTRET);
            return lua_gettop(L);
        }
        lua_pop(L, 1);
    }
    return luaL_error(L, "no overload of '%s' takes %d arguments",
                      lua_tostring(L, lua_upvalueindex(2)), n);
}

// Gives the new table a metatable whose __index is the base's table for the same field, so misses
// go on to the base, even for members added there later. A baseMt of 0 means no base.
void NewMemberTable(lua_State* L, int mt, const char* field, int baseMt) {
    lua_newtable(L);
    if (baseMt != 0) {
        lua_createtable(L, 0, 1);
        lua_getfield(L, baseMt, field);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    lua_setfield(L, mt, field);
}

} // namespace

// Reads the name from upvalue 2 of the running closure, where PushFunction puts it. An index of 0
// or less leaves out the argument number.
void PushArgError(lua_State* L, int index, const char* message) {
    const char* name = lua_tostring(L, lua_upvalueindex(2));
    if (index > 0) {
        lua_pushfstring(L, "bad argument #%d to '%s' (%s)", index, name ? name : "?", message);
    } else {
        lua_pushfstring(L, "bad argument to '%s' (%s)", name ? name : "?", message);
    }
}

void PushOverloadSet(lua_State* L, const std::vector<int>& arities, std::string_view name) {
    auto n = static_cast<int>(arities.size());
    lua_createtable(L, 0, n);
    int table = lua_gettop(L);
    int max = 0;
    for (int i = 0; i < n; ++i) {
        // The n closures lie just below the table: with n = 2 and the table at 5 they are at 3 and
        // 4. Two with the same arity share a key, and the later one wins.
        lua_pushvalue(L, table - n + i);
        lua_rawseti(L, table, arities[static_cast<std::size_t>(i)]);
        max = std::max(max, arities[static_cast<std::size_t>(i)]);
    }
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, max);
    lua_pushcclosure(L, &DispatchOverload, 3);
    lua_replace(L, table - n);
    lua_settop(L, table - n);
}

void OpenGlobalTable(lua_State* L, std::string_view path) {
    lua_pushglobaltable(L);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        std::string_view segment =
            path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        // Each step replaces the container on top with its field, so one table remains however
        // long the path is.
        OpenOrCreateField(L, segment);
        if (!lua_istable(L, -1)) {
            throw LuaException("'" + std::string(path) + "' is not a table");
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
}

void SetGlobalPath(lua_State* L, std::string_view path) {
    int value = lua_gettop(L);
    lua_pushglobaltable(L);
    std::string_view last = WalkPathForSet(L, path);
    int container = lua_gettop(L);
    lua_pushlstring(L, last.data(), last.size());
    lua_pushvalue(L, value);
    SetTableProtected(L, container);
    lua_settop(L, value - 1);
}

void OpenClassTables(lua_State* L, const ClassInfo* cls, const ClassInfo* base,
                     std::string_view name) {
    // The metatable is built on the first call only; later calls reuse it and ignore base.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 10);
        int mt = lua_gettop(L);
        int baseMt = 0;
        if (base != nullptr) {
            if (lua_rawgetp(L, LUA_REGISTRYINDEX, base) == LUA_TTABLE) {
                baseMt = lua_gettop(L);
            } else {
                lua_pop(L, 1);
                throw LuaException("the base class of " + std::string(name) +
                                   " must be registered first");
            }
        }
        NewMemberTable(L, mt, kMethods, baseMt);
        NewMemberTable(L, mt, kGetters, baseMt);
        NewMemberTable(L, mt, kSetters, baseMt);
        if (baseMt != 0) {
            lua_pop(L, 1);
        }
        lua_getfield(L, mt, kMethods);
        lua_getfield(L, mt, kGetters);
        lua_pushcclosure(L, &IndexThunk, 2);
        lua_setfield(L, mt, "__index");
        lua_getfield(L, mt, kSetters);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushcclosure(L, &NewIndexThunk, 2);
        lua_setfield(L, mt, "__newindex");
        lua_pushcfunction(L, &BoxGc);
        lua_setfield(L, mt, "__gc");
        lua_pushcfunction(L, &BoxToString);
        lua_setfield(L, mt, "__tostring");
        lua_pushcfunction(L, &BoxEq);
        lua_setfield(L, mt, "__eq");
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, mt, "__name");
        lua_pushvalue(L, mt);
        lua_rawsetp(L, LUA_REGISTRYINDEX, cls);
    }
    int mt = lua_gettop(L);
    OpenGlobalTable(L, name);
    lua_getfield(L, mt, kMethods);
    lua_getfield(L, mt, kGetters);
    lua_getfield(L, mt, kSetters);
    lua_remove(L, mt);
}

} // namespace engine::lua::detail

namespace engine::lua {

int IsAliveFunction(lua_State* L) {
    bool alive = false;
    switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
        break;
    case LUA_TNUMBER:
        alive = Object::FindObjectFromInstanceID(static_cast<int>(lua_tointeger(L, 1))) != nullptr;
        break;
    case LUA_TUSERDATA:
        if (ObjectBox* box = detail::ToBox(L, 1)) {
            alive = box->Alive();
        } else {
            // Userdata that is not an ObjectBox has no liveness to ask for and counts as alive.
            alive = true;
        }
        break;
    default:
        alive = lua_toboolean(L, 1) != 0;
        break;
    }
    lua_pushboolean(L, alive ? 1 : 0);
    return 1;
}

} // namespace engine::lua
