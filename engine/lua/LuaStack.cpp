/*
 * Holds the non-template half of the object conversions: making boxes, recognising them, casting
 * their pointers along registered bases and wording type errors. Metatables are looked up per Lua
 * state, while the dynamic type map is one static shared by all states.
 */
#include "engine/lua/LuaStack.h"

#include <new>
#include <unordered_map>

namespace engine::lua::detail {
namespace {

std::unordered_map<std::type_index, const ClassInfo*>& DynamicTypes() {
    static std::unordered_map<std::type_index, const ClassInfo*> types;
    return types;
}

} // namespace

void TypeError(lua_State* L, int idx, std::string_view expected) {
    std::string message(expected);
    message += " expected, got ";
    if (lua_type(L, idx) == LUA_TNONE) {
        message += "no value";
    } else if (ObjectBox* box = ToBox(L, idx); box != nullptr && !box->cls->name.empty()) {
        message += box->cls->name;
    } else {
        message += luaL_typename(L, idx);
    }
    throw LuaTypeError(idx, message);
}

ObjectBox* ToBox(lua_State* L, int idx) {
    // The size is checked before magic is read, so a smaller foreign userdata is not read past its
    // end.
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) != sizeof(ObjectBox)) {
        return nullptr;
    }
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, idx));
    return box->magic == ObjectBox::kMagic ? box : nullptr;
}

// Climbs from the box's class towards target, adjusting the pointer at each step because a base
// part may lie at another address.
void* CastTo(const ObjectBox* box, const ClassInfo* target) {
    void* p = box->ptr;
    for (const ClassInfo* c = box->cls; c != nullptr; c = c->base) {
        if (c == target) {
            return p;
        }
        if (c->base == nullptr || c->toBase == nullptr) {
            break;
        }
        p = c->toBase(p);
    }
    return nullptr;
}

ObjectBox* NewBox(lua_State* L, const ClassInfo* cls, const ClassInfo* fallback) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) != LUA_TTABLE) {
        lua_pop(L, 1);
        if (fallback == nullptr || lua_rawgetp(L, LUA_REGISTRYINDEX, fallback) != LUA_TTABLE) {
            // A failed lookup still pushes a value to pop; without a fallback, no second lookup
            // ran.
            lua_pop(L, fallback == nullptr ? 0 : 1);
            throw LuaException("class " + ClassTypeName(*cls, "(unnamed)") +
                               " is not registered with this Lua environment");
        }
        // The box records the class whose metatable it got, which lets PushObject tell whether the
        // fallback was used.
        cls = fallback;
    }
    void* mem = lua_newuserdatauv(L, sizeof(ObjectBox), 0);
    auto* box = new (mem) ObjectBox();
    box->cls = cls;
    lua_rotate(L, -2, 1); // metatable on top
    lua_setmetatable(L, -2);
    return box;
}

void RegisterDynamicType(std::type_index type, const ClassInfo* info) {
    DynamicTypes()[type] = info;
}

const ClassInfo* FindDynamicType(std::type_index type) {
    const auto& types = DynamicTypes();
    auto it = types.find(type);
    return it == types.end() ? nullptr : it->second;
}

std::string ClassTypeName(const ClassInfo& info, const char* fallback) {
    return info.name.empty() ? std::string(fallback) : info.name;
}

} // namespace engine::lua::detail
