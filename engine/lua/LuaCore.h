#pragma once
// State shared by a LuaEnv and every handle into it. Handles keep it alive, so a handle
// dropped after the environment was disposed finds L == nullptr and does nothing.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaApiRegistry.h"

namespace engine::lua {

class LuaCore : public std::enable_shared_from_this<LuaCore> {
public:
    using Loader = std::function<std::optional<std::vector<std::uint8_t>>(std::string& name)>;
    using StateLoader = std::function<bool(lua_State* L, std::string& name)>;
    using PrintSink = std::function<void(std::string_view text)>;

    lua_State* L = nullptr;
    // Registry references dropped by handles, released at the next Tick.
    std::vector<int> pendingRelease;
    // Registry references owned by handles (including those waiting for Tick).
    std::size_t liveRefs = 0;
    // Allocator counters, in bytes: requested by Lua, and held from the C heap.
    std::size_t usedBytes = 0;
    std::size_t heldBytes = 0;
    std::vector<Loader> loaders;
    std::vector<StateLoader> stateLoaders;
    int customSearchers = 0;
    PrintSink printSink;
    std::string chunkMode = "t";
    LuaApiRegistry api;
};

// The core of the environment that owns L (stored in the state's extra space).
inline LuaCore* CoreOf(lua_State* L) {
    return *static_cast<LuaCore**>(lua_getextraspace(L));
}

} // namespace engine::lua
