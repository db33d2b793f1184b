// The localised strings table for scripts. It loads on first use, through the resource
// manager, so scripts reach it only once the manager is initialised.
#include <string>
#include <string_view>
#include <vector>

#include "boot/Strings.h"
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"

namespace kest {

void wrap_Strings(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Class<Strings, engine::Object>("Strings", "The localised strings table.")
        .Static(
            "Get", [](std::string_view key) { return Strings::Instance()->Get(key); },
            Doc("The text of a key; the key itself when the table lacks it.", {"key"}))
        .Static("Reload", &Strings::Reload,
                "Loads the table again (an empty one when the asset is missing).")
        .Static(
            "UpdateData",
            [](std::vector<std::string> keys, std::vector<std::string> values) {
                Strings::Instance()->UpdateData(std::move(keys), std::move(values));
            },
            Doc("Replaces the table's keys and values (pairwise lists).", {"keys", "values"}));
}

} // namespace kest
