#pragma once
// The script library's chunks by key and by path: a data asset of type "LuaScriptsSheet".
// Stored fields: {"list": [{"key": "uimain", "path": "ui.main", "luaByte": ...}]}, where
// luaByte is the chunk's source as a text, or an array of byte values for binary data.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "engine/assets/DataAsset.h"
#include "engine/core/TypeRegistry.h"
#include "script/LuaTxtDatas.h"

namespace kest {

class LuaScriptsSheet : public engine::ScriptableObject {
public:
    static constexpr std::string_view kTypeName = "LuaScriptsSheet";
    std::string_view TypeName() const override { return kTypeName; }

    std::vector<LuaTxtDatas> list;

    // The bytes of the first entry whose key (path) equals the argument in lower case;
    // null when there is none. Entries must be stored in lower case.
    const std::vector<std::uint8_t>* GetBytesByKey(std::string_view Key) const;
    const std::vector<std::uint8_t>* GetBytesByPath(std::string_view path) const;

    // Reads the stored fields; false with a reason when they do not fit.
    static bool FromFields(const boost::json::object& fields, LuaScriptsSheet& out,
                           std::string* error);
    // Registers the data asset factory (idempotent; also done at static initialisation).
    static void RegisterAssetType();
};

KEST_TYPE(LuaScriptsSheet, (engine::ScriptableObject), ())

// ASCII lower case, as script names and paths are compared.
std::string ToLowerAscii(std::string_view text);

} // namespace kest
