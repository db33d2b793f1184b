/*
 * Runs Lua scripts that load the rapidjson module and check its decode and encode from the Lua
 * side. Each test makes a fresh LuaEnv and hands it one script, whose assert calls do the
 * checking. The scripts cover the mapping of JSON types to Lua values, the text produced for
 * tables, and failures, which come back as nil plus a message instead of a raised error.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/lua/Lua.h"

using namespace engine::lua;

// The number 9007199254740993 is 2^53 + 1, which a double cannot hold, so it survives only if
// integers are never routed through a float. A JSON null becomes json.null, not nil, because a nil
// would drop the key and leave a hole in the array, making its length unreliable.
TEST(LuaJson, DecodeKeepsTypesAndNull) {
    LuaEnv env;
    env.DoString(R"lua(
        local json = require 'rapidjson'
        local v = json.decode('{"i": 12, "f": 2.5, "one": 1.0, "big": 9007199254740993, "s": "x\\u00e9",'
                           .. ' "t": true, "n": null, "a": [1, null, "z"], "o": {}, "e": []}')
        assert(math.type(v.i) == 'integer' and v.i == 12)
        assert(math.type(v.f) == 'float' and v.f == 2.5)
        assert(math.type(v.one) == 'float')
        assert(v.big == 9007199254740993 and math.type(v.big) == 'integer')
        assert(v.s == 'x\u{e9}' and v.t == true)
        assert(v.n == json.null and v.a[2] == json.null and #v.a == 3 and v.a[3] == 'z')
        assert(next(v.o) == nil and next(v.e) == nil)
        assert(json.decode('3') == 3 and json.decode('"s"') == 's' and json.decode('null') == json.null)
    )lua");
}

// A bare empty table encodes as an object, so json.array is needed to get []. The sparse case has
// no expected text and is only checked for success in the loop; decoding it afterwards shows keys
// 1 and 3 turned into strings.
TEST(LuaJson, EncodeRoundTripsAndEmptyTables) {
    LuaEnv env;
    env.DoString(R"lua(
        local json = require 'rapidjson'
        local cases = {
            { {1, 2, 3}, '[1,2,3]' },
            { {}, '{}' },
            { json.array({}), '[]' },
            { json.object({}), '{}' },
            { {a = 1}, '{"a":1}' },
            { {[1] = 'x', [3] = 'y'}, nil },   -- sparse: an object with text keys
            { {1.5, 'q"', true, json.null}, '[1.5E0,"q\\"",true,null]' },
            { 7, '7' },
            { 'txt', '"txt"' },
        }
        for i, c in ipairs(cases) do
            local text, err = json.encode(c[1])
            assert(text, err)
            if c[2] then assert(text == c[2], i .. ': ' .. text) end
        end
        local sparse = json.decode(json.encode({[1] = 'x', [3] = 'y'}))
        assert(sparse['1'] == 'x' and sparse['3'] == 'y')

        -- Decoded empty arrays stay arrays; integers and floats keep their kinds.
        local src = '{"list":[],"obj":{},"n":[1,2.0,-3]}'
        local back = json.decode(json.encode(json.decode(src)))
        assert(json.encode(back.list) == '[]' and json.encode(back.obj) == '{}')
        assert(math.type(back.n[1]) == 'integer' and math.type(back.n[2]) == 'float' and back.n[3] == -3)
    )lua");
}

// The encode cases are a function, a table containing itself, NaN, a boolean key and infinity,
// none of which JSON can express.
TEST(LuaJson, BadInputReturnsNilAndMessage) {
    LuaEnv env;
    env.DoString(R"lua(
        local json = require 'rapidjson'
        for _, bad in ipairs({ '{', '[1,]', '', 'nul', '{"a" 1}', string.rep('[', 1000) }) do
            local v, err = json.decode(bad)
            assert(v == nil and type(err) == 'string' and err:find('^decode: '), bad)
        end
        local v, err = json.decode(nil)
        assert(v == nil and err:find('string expected'))

        local cyclic = {}; cyclic.self = cyclic
        for _, bad in ipairs({ { f = print }, cyclic, { 0/0 }, { [true] = 1 }, { math.huge } }) do
            local text, e = json.encode(bad)
            assert(text == nil and e:find('^encode: '), tostring(e))
        end
    )lua");
}
