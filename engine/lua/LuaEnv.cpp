/*
 * Owns the lifetime of one Lua state and the host hooks around it, with the common state kept in a
 * shared LuaCore. The allocator reaches that core through its user pointer; searchers and print
 * reach it through the state's extra space. Registry slots of dropped handles wait in
 * pendingRelease until Tick frees them. Dispose closes the state and sets the core's L to null,
 * and L() turns any later use into a LuaException.
 */
#include "engine/lua/LuaEnv.h"

#include <cstdlib>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/core/Debug.h"
#include "engine/lua/LuaJson.h"

namespace engine::lua {
namespace {

// With glibc this is the real block size, which can exceed the request (a request for 20 bytes may
// occupy 24); elsewhere the held count equals the requested count.
std::size_t HeldSize(void* p, std::size_t requested) {
#if defined(__GLIBC__)
    (void)requested;
    return malloc_usable_size(p);
#else
    (void)p;
    return requested;
#endif
}

void* CountingAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* core = static_cast<LuaCore*>(ud);
    std::size_t oldUsed = ptr != nullptr ? osize : 0; // osize is a type tag when ptr is null
    // Measured before realloc, because the old block may be gone afterwards.
    std::size_t oldHeld = ptr != nullptr ? HeldSize(ptr, osize) : 0;
    if (nsize == 0) {
        std::free(ptr);
        core->usedBytes -= oldUsed;
        core->heldBytes -= oldHeld;
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    // A failed realloc leaves the old block in place, so both counters stay as they were.
    if (p == nullptr) {
        return nullptr;
    }
    // Adding before subtracting keeps the unsigned count from wrapping midway: growing 16 bytes to
    // 40 adds 40, then removes 16, a net 24.
    core->usedBytes += nsize;
    core->usedBytes -= oldUsed;
    core->heldBytes += HeldSize(p, nsize);
    core->heldBytes -= oldHeld;
    return p;
}

// Reached when an error is raised outside any protected call; the message is logged first because
// the process ends here.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    Debug::LogError(std::string("unprotected Lua error: ") + (msg != nullptr ? msg : "?"));
    std::abort();
}

// package.searchers entry for a host Loader (upvalue 1: its index).
int CustomSearcher(lua_State* L) {
    LuaCore* core = CoreOf(L);
    auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    const char* requested = lua_tostring(L, 1);
    if (requested == nullptr || index >= core->loaders.size()) {
        // Returning a string instead of a function makes require go on to the next searcher and
        // quote the text if none succeeds.
        lua_pushliteral(L, "\n\tno module name");
        return 1;
    }
    // -1: not found; -2: the loader threw; else the luaL_loadbuffer status.
    int status = -1;
    {
        // Host exceptions must not cross Lua's C frames, and lua_error may jump past destructors.
        // So the outcome is kept in status and errors are raised only after this block has
        // destroyed its C++ objects.
        try {
            std::string name(requested);
            auto bytes = core->loaders[index](name);
            if (bytes) {
                std::string chunkName = "@" + name;
                status =
                    luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(),
                                     chunkName.c_str(), core->chunkMode.c_str());
                // The name goes above the chunk, or above the compile message on failure; the
                // error branch below relies on that order (-1 name, -2 message).
                lua_pushlstring(L, name.data(), name.size());
            }
        } catch (const std::exception& e) {
            lua_pushstring(L, e.what());
            status = -2;
        }
    }
    if (status == -2) {
        return lua_error(L);
    }
    if (status == -1) {
        lua_pushfstring(L, "\n\tno custom loader found '%s'", requested);
        return 1;
    }
    // A module that was found but does not compile stops require here instead of falling through
    // to later searchers.
    if (status != LUA_OK) {
        return luaL_error(L, "error loading module '%s':\n\t%s", lua_tostring(L, -1),
                          lua_tostring(L, -2));
    }
    return 2; // the chunk, and its name as the loader data
}

int StateSearcher(lua_State* L) {
    LuaCore* core = CoreOf(L);
    auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    const char* requested = lua_tostring(L, 1);
    if (requested == nullptr || index >= core->stateLoaders.size()) {
        lua_pushliteral(L, "\n\tno module name");
        return 1;
    }
    // The loader works directly on this stack, so its height is recorded to discard leftovers when
    // it declines or throws.
    int top = lua_gettop(L);
    int status = -1;
    {
        try {
            std::string name(requested);
            if (core->stateLoaders[index](L, name)) {
                // The function check must come before the name is pushed, since it looks at the
                // top slot.
                status = lua_isfunction(L, -1) ? 0 : -3;
                lua_pushlstring(L, name.data(), name.size());
            }
        } catch (const std::exception& e) {
            lua_settop(L, top);
            lua_pushstring(L, e.what());
            status = -2;
        }
    }
    if (status == -2) {
        return lua_error(L);
    }
    if (status == -3) {
        return luaL_error(L, "loader for '%s' left no function", requested);
    }
    if (status == -1) {
        lua_settop(L, top);
        lua_pushfstring(L, "\n\tno custom loader found '%s'", requested);
        return 1;
    }
    return 2;
}

// Inserts the searcher on top into package.searchers after preload and the searchers
// added before it.
void InsertSearcher(lua_State* L, int position) {
    int searcher = lua_gettop(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    int list = lua_gettop(L);
    auto n = static_cast<lua_Integer>(lua_rawlen(L, list));
    // Shifts from the end down so that no entry is overwritten. With four stock searchers and
    // position 2, entries 4, 3, 2 move to 5, 4, 3, and slot 1 (preload) stays put.
    for (lua_Integer i = n; i >= position; --i) {
        lua_rawgeti(L, list, i);
        lua_rawseti(L, list, i + 1);
    }
    lua_pushvalue(L, searcher);
    lua_rawseti(L, list, position);
    lua_settop(L, searcher - 1);
}

} // namespace

LuaEnv::LuaEnv() : core_(std::make_shared<LuaCore>()) {
    lua_State* L = lua_newstate(&CountingAlloc, core_.get());
    if (L == nullptr) {
        throw LuaException("cannot create a Lua state");
    }
    *static_cast<LuaCore**>(lua_getextraspace(L)) = core_.get();
    lua_atpanic(L, &Panic);
    luaL_openlibs(L);
    // Must be set before AddBuildin, which gets the state through L() and would throw while it is
    // null. The libraries are opened earlier because AddBuildin needs the package table.
    core_->L = L;
    core_->printSink = [](std::string_view text) { Debug::Log(text); };
    AddBuildin("rapidjson", &LuaJson::Open);
}

// Forced, so handles that are still alive cannot make the destructor throw.
LuaEnv::~LuaEnv() {
    if (!IsDisposed()) {
        Dispose(true);
    }
}

lua_State* LuaEnv::L() const {
    if (core_->L == nullptr) {
        throw LuaException("the Lua environment has been disposed");
    }
    return core_->L;
}

LuaTable LuaEnv::Global() const {
    lua_State* L = this->L();
    lua_pushglobaltable(L);
    LuaTable g(L, -1);
    lua_pop(L, 1);
    return g;
}

LuaTable LuaEnv::NewTable() const {
    lua_State* L = this->L();
    lua_newtable(L);
    LuaTable t(L, -1);
    lua_pop(L, 1);
    return t;
}

// Leaves the compiled function on top of the stack, or throws. It does no cleanup itself: callers
// hold a StackGuard and have already checked the state through L().
void LuaEnv::PushChunk(std::string_view chunk, std::string_view chunkName, const LuaTable& env) {
    lua_State* L = core_->L;
    std::string name = "@" + std::string(chunkName);
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), core_->chunkMode.c_str()) !=
        LUA_OK) {
        detail::ThrowTopError(L);
    }
    if (env.valid()) {
        env.Push(L);
        if (lua_setupvalue(L, -2, 1) == nullptr) { // a main chunk's first upvalue is _ENV
            // When there is no upvalue to set, lua_setupvalue pops nothing, so the table is
            // removed by hand.
            lua_pop(L, 1);
        }
    }
}

LuaFunction LuaEnv::LoadString(std::string_view chunk, std::string_view chunkName,
                               const LuaTable& env) {
    lua_State* L = this->L();
    detail::StackGuard guard{L, lua_gettop(L)};
    PushChunk(chunk, chunkName, env);
    // The returned handle is built before the guard restores the stack, while the function is
    // still at -1.
    return LuaFunction(L, -1);
}

void LuaEnv::SetChunkMode(std::string mode) {
    // Affects later loads through PushChunk and CustomSearcher; a state loader compiles its own
    // chunks and does not consult it.
    core_->chunkMode = std::move(mode);
}

void LuaEnv::AddLoader(Loader loader) {
    lua_State* L = this->L();
    detail::StackGuard guard{L, lua_gettop(L)};
    core_->loaders.push_back(std::move(loader));
    // The closure carries an index, not the loader itself; entries are only appended until
    // Dispose, so the index stays valid.
    lua_pushinteger(L, static_cast<lua_Integer>(core_->loaders.size() - 1));
    lua_pushcclosure(L, &CustomSearcher, 1);
    InsertSearcher(L, 2 + core_->customSearchers);
    ++core_->customSearchers;
}

void LuaEnv::AddLuaLoader(StateLoader loader) {
    lua_State* L = this->L();
    detail::StackGuard guard{L, lua_gettop(L)};
    core_->stateLoaders.push_back(std::move(loader));
    lua_pushinteger(L, static_cast<lua_Integer>(core_->stateLoaders.size() - 1));
    lua_pushcclosure(L, &StateSearcher, 1);
    // Both loader kinds share this position counter but index separate vectors, so searchers run
    // in the order they were added: the first at 2, the next at 3.
    InsertSearcher(L, 2 + core_->customSearchers);
    ++core_->customSearchers;
}

void LuaEnv::AddBuildin(std::string_view name, lua_CFunction open) {
    lua_State* L = this->L();
    detail::StackGuard guard{L, lua_gettop(L)};
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // require runs open on the first request for the name, not here.
    lua_pushcfunction(L, open);
    lua_setfield(L, -2, std::string(name).c_str());
}

void LuaEnv::SetPrintSink(PrintSink sink) {
    core_->printSink = std::move(sink);
}

// print(1, nil, "a") sends "1|nil|a" to the sink. The argument count is taken first because the
// buffer may use stack slots of its own.
int LuaEnv::NativePrint(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) {
            luaL_addchar(&buffer, '|');
        }
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    std::size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    bool failed = false;
    {
        try {
            LuaCore* core = CoreOf(L);
            if (core->printSink) {
                core->printSink(std::string_view(text, len));
            }
        } catch (const std::exception& e) {
            lua_pushstring(L, e.what());
            failed = true;
        }
    }
    // Raised outside the catch block so the exception object is already destroyed.
    if (failed) {
        return lua_error(L);
    }
    return 0;
}

void LuaEnv::Tick() {
    lua_State* L = core_->L;
    if (L == nullptr) {
        // The slots went away with the closed state, so the queue is just forgotten.
        core_->pendingRelease.clear();
        return;
    }
    // Releasing may drop more handles (nothing here runs Lua code), so swap first.
    std::vector<int> pending;
    pending.swap(core_->pendingRelease);
    for (int ref : pending) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
    // Queued references count as live until this point: 5 live with 2 queued leaves 3.
    core_->liveRefs -= pending.size();
    pending.clear();
    if (core_->pendingRelease.empty()) {
        core_->pendingRelease.swap(pending); // keep the capacity
    }
}

void LuaEnv::FullGc() {
    lua_gc(L(), LUA_GCCOLLECT);
}

void LuaEnv::Dispose(bool force) {
    if (IsDisposed()) {
        return;
    }
    lua_State* L = core_->L;
    // Collecting first lets host objects owned by Lua garbage drop their handles, and Tick then
    // releases them, so the check below counts what is still held. A refusal leaves the state open
    // and usable.
    lua_gc(L, LUA_GCCOLLECT);
    Tick();
    if (!force && core_->liveRefs > 0) {
        throw LuaException("LuaEnv.Dispose: " + std::to_string(core_->liveRefs) +
                           " Lua references are still held by the host");
    }
    lua_close(L);
    // Cleared only after lua_close, since finalizers run during the close and may still need the
    // state. References queued meanwhile are discarded below.
    core_->L = nullptr;
    core_->liveRefs = 0;
    core_->pendingRelease.clear();
    core_->loaders.clear();
    core_->stateLoaders.clear();
}

// Lua reports whole kilobytes and the remaining bytes separately: 3 and 100 give 3172.
std::size_t LuaEnv::UsedMemory() const {
    lua_State* L = this->L();
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 +
           static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB));
}

int LuaEnv::GetUsedMemoryKB() const {
    return lua_gc(L(), LUA_GCCOUNT);
}

} // namespace engine::lua
