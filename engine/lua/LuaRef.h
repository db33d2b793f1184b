#pragma once
// Host-held references to Lua values. Dropping the last copy of a handle only queues the
// registry slot; LuaEnv::Tick releases it, so handles may be dropped anywhere on the main
// thread (even inside a call into Lua). After the environment was disposed, a handle is
// inert: dropping it does nothing and using it raises LuaException.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string_view>

#include "engine/lua/LuaCore.h"

namespace engine::lua {

class LuaRef {
public:
    LuaRef() = default;
    // Takes a reference to the value at idx of L (any value; nil gives an empty handle).
    LuaRef(lua_State* L, int idx);

    bool valid() const { return holder_ != nullptr; }
    explicit operator bool() const { return valid(); }
    // The state this handle lives in; throws LuaException when empty or disposed.
    lua_State* state() const;
    int ref() const { return holder_ ? holder_->ref : LUA_NOREF; }
    // Pushes the referenced value (nil when empty); L must be the handle's state.
    void Push(lua_State* L) const;
    // Same Lua value (raw equality).
    bool operator==(const LuaRef& other) const;

protected:
    struct Holder {
        std::shared_ptr<LuaCore> core;
        int ref = LUA_NOREF;
        ~Holder();
    };
    std::shared_ptr<Holder> holder_;
};

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    LuaTable(lua_State* L, int idx) : LuaRef(L, idx) {}

    // t[key] with metamethods; T may be std::optional<...>, LuaTable, LuaFunction, ...
    template <class T, class K>
    T Get(const K& key) const;
    template <class K, class V>
    void Set(const K& key, const V& value) const;
    // Walks "a.b.c" through nested tables; a missing step reads as nil.
    template <class T>
    T GetInPath(std::string_view path) const;
    // Creates missing intermediate tables.
    template <class V>
    void SetInPath(std::string_view path, const V& value) const;
    template <class K>
    bool ContainsKey(const K& key) const;
    // Raw length (#t without __len).
    std::size_t Length() const;
    void SetMetaTable(const LuaTable& meta) const;
    LuaTable GetMetaTable() const;
    // Calls f(key, value) for each pair (raw traversal), converting to K and V.
    template <class K, class V, class F>
    void ForEach(F&& f) const;
};

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    LuaFunction(lua_State* L, int idx) : LuaRef(L, idx) {}

    // Calls the function; R is void, one type, or std::tuple<...> for several results.
    // A Lua error becomes LuaException with the message and the traceback.
    template <class R = void, class... A>
    R Call(const A&... args) const;
    // A typed host callback; empty when this handle is empty.
    template <class Sig>
    std::function<Sig> Cast() const;
};

} // namespace engine::lua
