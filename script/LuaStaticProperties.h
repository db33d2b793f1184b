#pragma once
// Static properties on a bound class table: reading Class.name calls Class.get_name(),
// writing it calls Class.set_name(value) (read-only without a setter). The binding's
// class tables have no metatable of their own, so this one is free to take.
#include "engine/lua/LuaEnv.h"

namespace kest {

class LuaStaticProperties {
public:
    static void Enable(engine::lua::LuaEnv& env, const engine::lua::LuaTable& statics);
};

} // namespace kest
