// LuaDataManager for scripts: lookups in the script data store.
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"
#include "script/LuaDataManager.h"

namespace kest {

void wrap_LuaDataManager(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Class<LuaDataManager, engine::Behaviour>("LuaDataManager", "The script data store.")
        .Method(
            "GetBytes",
            [](const LuaDataManager& m, std::string_view id,
               bool useName) -> std::optional<std::vector<std::uint8_t>> {
                // The store returns a pointer to bytes it keeps; they are copied here, so the
                // script's value does not depend on the store afterwards. A null pointer becomes
                // nil, while a chunk that exists but is empty still gives an empty value.
                if (const auto* bytes = m.GetBytes(id, useName)) {
                    return *bytes;
                }
                return std::nullopt;
            },
            Doc("A chunk's bytes by key (useName) or by path, or nil.", {"strID", "useName"}))
        .Property(
            "hasSheet", [](const LuaDataManager& m) { return m.sheet != nullptr; },
            "Whether a sheet is in use.");
}

} // namespace kest
