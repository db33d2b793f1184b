// VarBank for scripts: the banks handed to event handlers and the ones scripts fill for
// DispatchEvent. The adders return the bank itself for chaining.
#include <any>
#include <memory>
#include <string>

#include "data/VarBank.h"
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"

namespace kest {
namespace {

using Bank = std::shared_ptr<VarBank>;

// Gives the adders their result, so that bank:AddInt(1):AddString("a") fills one and the same
// bank.
Bank Self(VarBank& b) {
    // Shares ownership with the pointers that already exist instead of starting a second count,
    // which would delete the bank twice. It requires that a shared_ptr already owns the bank;
    // otherwise shared_from_this throws std::bad_weak_ptr.
    return b.shared_from_this();
}

// An object variable as a Lua value: texts, numbers and booleans; nil otherwise.
int GetObjectValue(lua_State* L) {
    // Written against the Lua stack because the type of the result is known only at run time.
    // Argument 1 is the bank, since scripts call this with a colon, and argument 2 is the index.
    auto bank = engine::lua::Stack<Bank>::Get(L, 1);
    // Accepts 2 and also 2.0, which has an exact integer value; 2.5 or nil raises a Lua error.
    auto index = static_cast<int32_t>(luaL_checkinteger(L, 2));
    if (!bank) {
        lua_pushnil(L);
        return 1;
    }
    // A local copy, which has to live until the push below, because the pointers from any_cast
    // point into it.
    VarObject value = bank->GetObject(index);
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and it matches
    // the exact type only. That is why int and std::int64_t are tested separately, and why a
    // stored float, say, would come out as nil.
    if (const auto* s = std::any_cast<std::string>(&value)) {
        // Pushed with its length, so a text with zero bytes inside arrives whole; Lua makes its
        // own copy.
        lua_pushlstring(L, s->data(), s->size());
    } else if (const auto* d = std::any_cast<double>(&value)) {
        lua_pushnumber(L, *d);
    } else if (const auto* i = std::any_cast<std::int64_t>(&value)) {
        lua_pushinteger(L, *i);
    } else if (const auto* i32 = std::any_cast<int>(&value)) {
        lua_pushinteger(L, *i32);
    } else if (const auto* b = std::any_cast<bool>(&value)) {
        lua_pushboolean(L, *b ? 1 : 0);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// The counterpart of GetObjectValue: it stores just the types that function can read back, so a
// value added by a script returns with the same Lua type.
VarObject ObjectOf(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
        std::size_t len = 0;
        // The type was checked first because lua_tolstring would turn a number on the stack into a
        // string in place. The text is copied with its length, as the pointer is only good while
        // Lua keeps the string.
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    case LUA_TNUMBER:
        // Keeps Lua's two kinds of number apart: 3 is stored as std::int64_t and 3.0 as double.
        // This test has to come first, since lua_tonumber would accept both and lose digits of
        // integers beyond 2^53.
        if (lua_isinteger(L, idx)) {
            return static_cast<std::int64_t>(lua_tointeger(L, idx));
        }
        return static_cast<double>(lua_tonumber(L, idx));
    case LUA_TBOOLEAN:
        // The comparison makes the stored value a bool. Without it the int from lua_toboolean
        // would be stored, and true would come back to the script as the number 1.
        return lua_toboolean(L, idx) != 0;
    default:
        // Tables, functions, userdata and nil become an empty object, which AddObjectValue still
        // hands to AddObject; GetObjectValue turns an empty object into nil.
        return {};
    }
}

int AddObjectValue(lua_State* L) {
    auto bank = engine::lua::Stack<Bank>::Get(L, 1);
    if (bank) {
        bank->AddObject(ObjectOf(L, 2));
    }
    // Cuts the stack down to the first argument, so the bank the script passed in is itself the
    // result and the call can be chained like the other adders.
    lua_settop(L, 1);
    return 1;
}

} // namespace

void wrap_VarBank(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Class<VarBank>("VarBank", "A pooled pack of typed values carried by events.")
        .Static(
            "CreateVarBank", [] { return VarBank::CreateVarBank(); }, "A bank from the pool.")
        .Method("Destroy", &VarBank::Destroy, "Returns the bank to its pool.")
        .Method("GetCount", &VarBank::GetCount)
        .Method("GetType", &VarBank::GetType, Doc("The kind code of a value.", {"index"}))
        .Method("Clear", &VarBank::Clear)
        .Method(
            "AddBool",
            [](VarBank& b, bool v) {
                b.AddBool(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddByte",
            [](VarBank& b, std::uint8_t v) {
                b.AddByte(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddShort",
            [](VarBank& b, std::int16_t v) {
                b.AddShort(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddInt",
            [](VarBank& b, std::int32_t v) {
                b.AddInt(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddInt64",
            [](VarBank& b, std::int64_t v) {
                b.AddInt64(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddFloat",
            [](VarBank& b, float v) {
                // Narrowed to float: 0.1 reads back as about 0.10000000149. AddDouble keeps the
                // full value.
                b.AddFloat(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddDouble",
            [](VarBank& b, double v) {
                b.AddDouble(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddString",
            [](VarBank& b, std::string_view v) {
                b.AddString(v);
                return Self(b);
            },
            Doc("", {"value"}))
        .Method(
            "AddVector3",
            [](VarBank& b, float x, float y, float z) {
                b.AddVector3(x, y, z);
                return Self(b);
            },
            Doc("", {"x", "y", "z"}))
        .Method(
            "AddBytes",
            [](VarBank& b, std::vector<std::uint8_t> v) {
                // The bytes move into a new shared array, so the bank does not depend on the
                // script's string.
                b.AddBytes(std::make_shared<std::vector<std::uint8_t>>(std::move(v)));
                return Self(b);
            },
            Doc("A byte array (a Lua string).", {"bytes"}))
        .Method("AddObject", &AddObjectValue,
                Doc("A text, number or boolean as an object value.", {"value"}))
        .Method("GetBool", &VarBank::GetBool, Doc("", {"index"}))
        .Method("GetByte", &VarBank::GetByte, Doc("", {"index"}))
        .Method("GetShort", &VarBank::GetShort, Doc("", {"index"}))
        .Method("GetInt", &VarBank::GetInt, Doc("", {"index"}))
        .Method("GetInt64", &VarBank::GetInt64, Doc("", {"index"}))
        .Method("GetFloat", &VarBank::GetFloat, Doc("", {"index"}))
        .Method("GetDouble", &VarBank::GetDouble, Doc("", {"index"}))
        .Method("GetString", &VarBank::GetString, Doc("", {"index"}))
        .Method(
            "GetBytes",
            [](const VarBank& b, int32_t i) {
                VarBytes bytes = b.GetBytes(i);
                // A null array becomes an empty one, so a script gets an empty string rather than
                // nil. The contents are copied out, which leaves the bank's own array untouched by
                // the script.
                return bytes ? *bytes : std::vector<std::uint8_t>{};
            },
            Doc("A byte array as a Lua string.", {"index"}))
        .Method("GetObject", &GetObjectValue,
                Doc("An object value (text, number or boolean), or nil.", {"index"}))
        .Method(
            "GetVector3",
            [](const VarBank& b, int32_t i) {
                VarVector3 v = b.GetVector3(i);
                // The tuple arrives as three separate results, the same shape AddVector3 takes, so
                // no vector type has to exist in Lua.
                return std::tuple<float, float, float>(v.x, v.y, v.z);
            },
            Doc("x, y, z.", {"index"}))
        .Method("SetBool", &VarBank::SetBool, Doc("", {"index", "value"}))
        .Method("SetByte", &VarBank::SetByte, Doc("", {"index", "value"}))
        .Method("SetShort", &VarBank::SetShort, Doc("", {"index", "value"}))
        .Method("SetInt", &VarBank::SetInt, Doc("", {"index", "value"}))
        .Method("SetInt64", &VarBank::SetInt64, Doc("", {"index", "value"}))
        .Method("SetFloat", &VarBank::SetFloat, Doc("", {"index", "value"}))
        .Method("SetDouble", &VarBank::SetDouble, Doc("", {"index", "value"}))
        .Method("SetString", &VarBank::SetString, Doc("", {"index", "value"}))
        .Method(
            "Append",
            [](VarBank& b, const std::shared_ptr<VarBank>& src) {
                if (src)
                    b.Append(*src);
            },
            Doc("Appends copies of the source's values.", {"varStore"}))
        .Method(
            "Copy",
            [](VarBank& b, const std::shared_ptr<VarBank>& src) {
                // A nil source skips the call altogether, so the bank keeps its values instead of
                // being cleared.
                if (src)
                    b.Copy(*src);
            },
            Doc("Clear, then Append.", {"varStore"}));
}

} // namespace kest
