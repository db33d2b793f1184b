#pragma once
// Definitions of the typed table accessors and function calls of LuaTable/LuaFunction.
// Every call into Lua is protected (lua_pcall), so a Lua error never unwinds host frames;
// it comes back as LuaException carrying the message and the Lua traceback.
#include <lua.hpp>

#include <functional>
#include <string_view>
#include <type_traits>

#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {
namespace detail {

// Message handler for lua_pcall: the error text followed by the Lua traceback.
int ErrorHandler(lua_State* L);
// Throws LuaException with the error value on top of the stack.
[[noreturn]] void ThrowTopError(lua_State* L);
// t[key] with the key on top, replaced by the value; metamethods run protected.
void GetTableProtected(lua_State* L, int t);
// t[key] = value with key and value on top (both popped).
void SetTableProtected(lua_State* L, int t);
// Replaces the value on top with the value at the dotted path below it (nil if a step
// is missing or not indexable).
void WalkPath(lua_State* L, std::string_view path);
// Replaces the table on top with its field `key`, first setting the field to a new empty
// table when it is nil (the caller checks the kind of a field that was not nil).
void OpenOrCreateField(lua_State* L, std::string_view key);
// Replaces the table on top with the table holding the last segment of path, creating
// missing intermediate tables; returns the last segment.
std::string_view WalkPathForSet(lua_State* L, std::string_view path);

struct StackGuard {
    lua_State* L;
    int top;
    ~StackGuard() { lua_settop(L, top); }
};

template <class Sig>
struct DelegateMaker;
template <class R, class... A>
struct DelegateMaker<R(A...)> {
    static std::function<R(A...)> Make(const LuaFunction& f) {
        return [f](A... args) -> R { return f.template Call<R>(args...); };
    }
};

} // namespace detail

template <class T, class K>
T LuaTable::Get(const K& key) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    int t = lua_gettop(L);
    Stack<std::decay_t<K>>::Push(L, key);
    detail::GetTableProtected(L, t);
    return Stack<T>::Get(L, -1);
}

template <class K, class V>
void LuaTable::Set(const K& key, const V& value) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    int t = lua_gettop(L);
    Stack<std::decay_t<K>>::Push(L, key);
    Stack<std::decay_t<V>>::Push(L, value);
    detail::SetTableProtected(L, t);
}

template <class T>
T LuaTable::GetInPath(std::string_view path) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    detail::WalkPath(L, path);
    return Stack<T>::Get(L, -1);
}

template <class V>
void LuaTable::SetInPath(std::string_view path, const V& value) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    std::string_view last = detail::WalkPathForSet(L, path);
    int t = lua_gettop(L);
    lua_pushlstring(L, last.data(), last.size());
    Stack<std::decay_t<V>>::Push(L, value);
    detail::SetTableProtected(L, t);
}

template <class K>
bool LuaTable::ContainsKey(const K& key) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    int t = lua_gettop(L);
    Stack<std::decay_t<K>>::Push(L, key);
    detail::GetTableProtected(L, t);
    return !lua_isnil(L, -1);
}

template <class K, class V, class F>
void LuaTable::ForEach(F&& f) const {
    lua_State* L = state();
    detail::StackGuard guard{L, lua_gettop(L)};
    Push(L);
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        lua_pushvalue(L, -2); // converting a number key in place would break lua_next
        K key = Stack<K>::Get(L, -1);
        V value = Stack<V>::Get(L, -2);
        lua_pop(L, 2);
        f(key, value);
    }
}

template <class R, class... A>
R LuaFunction::Call(const A&... args) const {
    lua_State* L = state();
    int base = lua_gettop(L);
    detail::StackGuard guard{L, base};
    // The host side always has LUA_MINSTACK (20) free slots.
    if constexpr (sizeof...(A) + 2 > LUA_MINSTACK) {
        if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 2)) {
            throw LuaException("Lua stack overflow");
        }
    }
    lua_pushcfunction(L, &detail::ErrorHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
    (Stack<std::decay_t<A>>::Push(L, args), ...);
    if (lua_pcall(L, static_cast<int>(sizeof...(A)), ResultCount<R>::value, base + 1) != LUA_OK) {
        detail::ThrowTopError(L);
    }
    if constexpr (!std::is_void_v<R>) {
        return ResultReader<R>::Read(L, base + 2);
    }
}

template <class Sig>
std::function<Sig> LuaFunction::Cast() const {
    if (!valid()) {
        return {};
    }
    return detail::DelegateMaker<Sig>::Make(*this);
}

} // namespace engine::lua
