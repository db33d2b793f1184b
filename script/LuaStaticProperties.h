#pragma once
// The shell's bindings use the engine's static-property metatable under the shell's name.
#include "engine/lua/LuaStaticProperties.h"

namespace kest {

using LuaStaticProperties = engine::lua::LuaStaticProperties;

} // namespace kest
