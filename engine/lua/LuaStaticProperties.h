#pragma once
// Static properties on a bound class table: reading Class.name calls Class.get_name(),
// writing it calls Class.set_name(value); a name with only a getter is read-only and
// raises when written. Other keys read and write the table as usual. The binding's class
// tables carry no metatable of their own, so this one is free to take.
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaRef.h"

namespace engine::lua {

class LuaStaticProperties {
public:
    // Sets the property metatable on `statics` (replacing any metatable it had).
    static void Enable(LuaEnv& env, const LuaTable& statics);
};

} // namespace engine::lua
