#pragma once
// The script data store: the script sheet in use, asked first by every script lookup
// (the module loader by path, script components by key).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "script/LuaScriptsSheet.h"

namespace kest {

class LuaDataManager : public engine::Behaviour {
public:
    // Null when none; may be preset with the scene.
    std::shared_ptr<LuaScriptsSheet> sheet;

    void SetSheet(std::shared_ptr<LuaScriptsSheet> data) { sheet = std::move(data); }
    // By key (useName) or by path; null without a sheet or a match.
    const std::vector<std::uint8_t>* GetBytes(std::string_view strID, bool useName) const;
};

KEST_TYPE(LuaDataManager, (engine::Behaviour), (sheet))

} // namespace kest
