#pragma once
// The Lua environment: one lua_State with a counting allocator, chunk loading with chunk
// names and environment tables, custom module loaders, deferred release of host handles
// (Tick), a native print routed to a host sink, and forced disposal. Main thread only.
//
// Stock Lua has no just-in-time compiler, so a script's "if jit then jit.off() end"
// finds no jit table and does nothing.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaApiRegistry.h"
#include "engine/lua/LuaBind.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaCore.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {

// lua: IsAlive(v) -> boolean. False for nil, a destroyed or freed engine object, or an
// instance id of no live object.
int IsAliveFunction(lua_State* L);

class LuaEnv {
public:
    using Loader = LuaCore::Loader;
    using StateLoader = LuaCore::StateLoader;
    using PrintSink = LuaCore::PrintSink;

    LuaEnv();
    ~LuaEnv();
    LuaEnv(const LuaEnv&) = delete;
    LuaEnv& operator=(const LuaEnv&) = delete;

    // The state; throws LuaException after disposal.
    lua_State* L() const;
    bool IsDisposed() const { return core_->L == nullptr; }

    LuaTable Global() const;
    LuaTable NewTable() const;

    // Compiles and runs a chunk named chunkName (errors read "chunkName:line: ..."), with
    // env as its global environment when given. R: void, a type, or std::tuple<...>.
    template <class R = void>
    R DoString(std::string_view chunk, std::string_view chunkName = "chunk",
               const LuaTable& env = {}) {
        lua_State* L = this->L();
        int base = lua_gettop(L);
        detail::StackGuard guard{L, base};
        lua_pushcfunction(L, &detail::ErrorHandler);
        PushChunk(chunk, chunkName, env);
        if (lua_pcall(L, 0, ResultCount<R>::value, base + 1) != LUA_OK) {
            detail::ThrowTopError(L);
        }
        if constexpr (!std::is_void_v<R>) {
            return ResultReader<R>::Read(L, base + 2);
        }
    }
    // Compiles a chunk without running it.
    LuaFunction LoadString(std::string_view chunk, std::string_view chunkName = "chunk",
                           const LuaTable& env = {});
    // "t" (the default: source text only) or "bt" to also accept precompiled chunks.
    void SetChunkMode(std::string mode);

    // Adds a module searcher asking loader(name): bytes, or nothing to let the next
    // searcher try. The loader may rewrite name; the rewritten name is the chunk name.
    // Custom loaders run after package.preload and before the stock file searchers.
    void AddLoader(Loader loader);
    // A loader that pushes the compiled chunk itself and returns true, or returns false.
    void AddLuaLoader(StateLoader loader);
    // A built-in module: require(name) calls open, whose result is the module.
    void AddBuildin(std::string_view name, lua_CFunction open);

    // Lua print: the values, converted like tostring, joined with "|"; the default sink
    // writes engine::Debug::Log.
    void SetPrintSink(PrintSink sink);
    static int NativePrint(lua_State* L);

    // Per-frame housekeeping: releases the registry slots of dropped handles.
    void Tick();
    void FullGc();
    // Closes the state. Without force it refuses (LuaException) while the host still
    // holds handles; with force it collects, releases what is waiting and closes anyway,
    // after which remaining handles are inert.
    void Dispose(bool force = false);

    // Memory in use by Lua (bytes, and kilobytes like collectgarbage("count")), and the
    // memory the allocator holds from the C heap for it (bytes, kilobytes).
    std::size_t UsedMemory() const;
    int GetUsedMemoryKB() const;
    std::size_t AppliedMemory() const { return core_->heldBytes; }
    int GetAppliedMemoryKB() const { return static_cast<int>(core_->heldBytes / 1024); }

    // Registry slots owned by host handles, and those waiting for Tick.
    std::size_t ReferenceCount() const { return core_->liveRefs; }
    std::size_t PendingReleaseCount() const { return core_->pendingRelease.size(); }

    // Exposes T under the dotted global name (statics and constants in that table,
    // instances as userdata). Register Base before T. Calling again extends the class.
    template <class T, class Base = void>
    ClassBuilder<T> Class(std::string_view name, Doc doc = {}) {
        lua_State* L = this->L();
        detail::StackGuard guard{L, lua_gettop(L)};
        ClassInfo& info = ClassOf<T>();
        info.name = std::string(name);
        const ClassInfo* base = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
            info.base = &ClassOf<Base>();
            info.toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
            base = info.base;
        }
        if constexpr (std::is_polymorphic_v<T>) {
            detail::RegisterDynamicType(typeid(T), &info);
        }
        detail::OpenClassTables(L, &info, base, name);
        int top = lua_gettop(L);
        LuaApiClass& api = core_->api.GetClass(info.name);
        if (!doc.text.empty()) {
            api.doc = doc.text;
        }
        if (base != nullptr) {
            api.base = base->name;
        }
        return ClassBuilder<T>(L, api, LuaTable(L, top - 3), LuaTable(L, top - 2),
                               LuaTable(L, top - 1), LuaTable(L, top));
    }

    // Enumeration values in the table at the dotted global name.
    template <class E>
    void Enum(std::string_view name, std::initializer_list<std::pair<const char*, E>> values,
              Doc doc = {}) {
        lua_State* L = this->L();
        detail::StackGuard guard{L, lua_gettop(L)};
        if constexpr (std::is_enum_v<E>) {
            ClassOf<E>().name = std::string(name);
        }
        detail::OpenGlobalTable(L, name);
        LuaApiEnum& api = core_->api.AddEnum(std::string(name));
        api.doc = doc.text;
        for (const auto& [key, value] : values) {
            auto number = static_cast<long long>(value);
            lua_pushinteger(L, number);
            lua_setfield(L, -2, key);
            api.values.emplace_back(key, number);
        }
    }

    // A free function at the dotted global path.
    template <class F>
    void Function(std::string_view path, F f, Doc doc = {}) {
        lua_State* L = this->L();
        detail::StackGuard guard{L, lua_gettop(L)};
        detail::PushFunction<void>(L, std::move(f), path);
        detail::SetGlobalPath(L, path);
        LuaApiMember& api = core_->api.AddFunction(std::string(path));
        api.doc = doc.text;
        if constexpr (!detail::kIsCFunction<F>) {
            using Tr = detail::FnTraits<F>;
            api.overloads.push_back(
                detail::SignatureOf<typename Tr::Args, typename Tr::Result>(doc));
        }
    }

    const LuaApiRegistry& Api() const { return core_->api; }

private:
    void PushChunk(std::string_view chunk, std::string_view chunkName, const LuaTable& env);

    std::shared_ptr<LuaCore> core_;
};

} // namespace engine::lua
