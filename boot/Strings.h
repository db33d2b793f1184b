#pragma once
// The localised strings table: the data asset "assets/game/strings/strings.asset" (type
// "Strings", fields "Keys" and "Values", pairwise). Loaded on first use through the
// resource manager and kept for the life of the process. Get of an unknown key gives the
// key itself.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "engine/assets/DataAsset.h"
#include "engine/core/TypeRegistry.h"

namespace kest {

class Strings : public engine::ScriptableObject {
public:
    static constexpr std::string_view kTypeName = "Strings";
    static constexpr const char* ASSET_PATH = "assets/game/strings/strings.asset";

    std::string_view TypeName() const override { return kTypeName; }

    std::vector<std::string> Keys;
    std::vector<std::string> Values;
    // Built at load, not stored. Absent until UpdateMap ran with keys present.
    std::optional<std::map<std::string, std::string, std::less<>>> Map;

    // The loaded table; loads it first when none is loaded.
    static const std::shared_ptr<Strings>& Instance();
    // Forgets the table and loads it again (an empty table when the asset is missing).
    static void Reload();
    // Forgets the table without loading (tests, restart).
    static void Forget();

    void UpdateMap();
    void UpdateData(std::vector<std::string> keys, std::vector<std::string> values);
    std::string Get(std::string_view key) const;

    static bool FromFields(const boost::json::object& fields, Strings& out, std::string* error);
    static void RegisterAssetType();

private:
    static inline std::shared_ptr<Strings> instance;
    // Whether the stored data had a key list (a table without one keeps its map as is).
    bool keysPresent = false;
};

KEST_TYPE(Strings, (engine::ScriptableObject), (Keys, Values))

} // namespace kest
