/*
 * Pins Lua values for the host by storing them in registry slots. Copies of a handle share one
 * Holder, and when the last goes, its destructor queues the slot number on the core instead of
 * calling into Lua. The table methods take their state from state(), which throws for empty or
 * disposed handles, and leave the stack as they found it.
 */
#include "engine/lua/LuaRef.h"

#include "engine/lua/LuaException.h"

namespace engine::lua {

LuaRef::LuaRef(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) {
        return;
    }
    LuaCore* core = CoreOf(L);
    auto holder = std::make_shared<Holder>();
    holder->core = core->shared_from_this();
    // luaL_ref pops the value it stores, so a copy is pushed and the caller's slot stays.
    lua_pushvalue(L, idx);
    holder->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ++core->liveRefs;
    holder_ = std::move(holder);
}

LuaRef::Holder::~Holder() {
    if (!core || core->L == nullptr || ref == LUA_NOREF) {
        return;
    }
    try {
        core->pendingRelease.push_back(ref);
    } catch (...) {
        // Out of memory: the slot leaks until the state is closed.
    }
}

lua_State* LuaRef::state() const {
    if (!holder_) {
        throw LuaException("use of an empty Lua reference");
    }
    if (holder_->core->L == nullptr) {
        throw LuaException("use of a Lua reference after its environment was disposed");
    }
    return holder_->core->L;
}

void LuaRef::Push(lua_State* L) const {
    if (!holder_) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
}

bool LuaRef::operator==(const LuaRef& other) const {
    if (!holder_ || !other.holder_) {
        return holder_ == other.holder_;
    }
    if (holder_->core != other.holder_->core) {
        return false;
    }
    // Two handles to one value can hold different slots, so the values are compared, not the slot
    // numbers.
    lua_State* L = state();
    Push(L);
    other.Push(L);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

std::size_t LuaTable::Length() const {
    lua_State* L = state();
    Push(L);
    std::size_t n = lua_rawlen(L, -1);
    lua_pop(L, 1);
    return n;
}

void LuaTable::SetMetaTable(const LuaTable& meta) const {
    lua_State* L = state();
    Push(L);
    meta.Push(L);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

LuaTable LuaTable::GetMetaTable() const {
    lua_State* L = state();
    Push(L);
    // Nothing is pushed when there is no metatable, so only the table is popped.
    if (!lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        return {};
    }
    LuaTable meta(L, -1);
    lua_pop(L, 2);
    return meta;
}

} // namespace engine::lua
