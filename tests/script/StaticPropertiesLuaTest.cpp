/*
 * Checks the property layer over a Lua class table: get_ and set_ functions back reads and writes
 * of the bare name, a name with a getter alone refuses writes, and other names act as ordinary
 * fields. A plain LuaEnv with a handmade table is enough, so no engine or script host is started.
 */
#include <gtest/gtest.h>

#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaStaticProperties.h"

namespace {

TEST(StaticPropertiesLuaTest, AccessorsBackNamesAndGetterOnlyNamesAreReadOnly) {
    engine::lua::LuaEnv env;
    // A class table as the binding builds it: accessors stored as plain functions.
    auto statics = env.DoString<engine::lua::LuaTable>(R"(
        local v = 1
        Cls = {
            get_value = function() return v end,
            set_value = function(x) v = x end,
            get_fixed = function() return 'fixed' end,
            Helper = function() return 'helper' end,
        }
        return Cls
    )");
    engine::lua::LuaStaticProperties::Enable(env, statics);

    // The write of 5 goes through set_value into the local v, which get_value then returns. A
    // field stored in the table itself would be found before any metatable lookup and hide the
    // accessors from then on.
    env.DoString(R"(
        assert(Cls.value == 1)
        Cls.value = 5
        assert(Cls.value == 5 and Cls.get_value() == 5)
        assert(rawget(Cls, 'value') == nil, 'a property write must not store the field')
        assert(Cls.fixed == 'fixed' and Cls.Helper() == 'helper')

        -- Names without accessors read nil and are stored like plain fields.
        assert(Cls.missing == nil and Cls[1] == nil)
        Cls.extra, Cls[1] = 'x', 'one'
        assert(rawget(Cls, 'extra') == 'x' and rawget(Cls, 1) == 'one')
    )",
                 "props");

    try {
        // The chunk name "assigner" and its first line give the "assigner:1:" at the start of the
        // expected message.
        env.DoString("Cls.fixed = 'other'", "assigner");
        FAIL() << "a read-only property accepted a value";
    } catch (const std::exception& e) {
        // The message points at the script line that assigned.
        EXPECT_NE(std::string(e.what()).find("assigner:1: cannot set read-only property 'fixed'"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(env.DoString<std::string>("return Cls.fixed"), "fixed");
    // The calls, including the assignment that failed, must leave no values behind on the Lua
    // stack.
    EXPECT_EQ(lua_gettop(env.L()), 0);
}

} // namespace
