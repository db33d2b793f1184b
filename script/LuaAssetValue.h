#pragma once
// Loaded assets as scripts see them: a text asset as a Lua string (its bytes, exactly, so
// binary data survives), any other asset as an engine object, no asset as nil. Load
// callbacks written in Lua receive the same value.
#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
#include "resources/LoadOperation.h"

namespace kest {

struct LuaAssetValue {
    std::shared_ptr<engine::Object> asset;
};

// A load callback calling fn(asset); empty when fn is. The callback owns the function
// handle, so clearing the callback (it fires once, or the operation is released) lets
// the Lua function go.
LoadCallback ToLoadCallback(engine::lua::LuaFunction fn);

} // namespace kest

namespace engine::lua {

template <>
struct Stack<kest::LuaAssetValue> {
    static void Push(lua_State* L, const kest::LuaAssetValue& value);
    static std::string LuaType() { return "string|Object?"; }
};

} // namespace engine::lua
