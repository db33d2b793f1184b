/*
 * Loads a table of texts from a data asset and looks them up by key, giving the key itself back
 * when there is no entry. The asset factory fills the Keys and Values lists through FromFields,
 * and UpdateMap then pairs them by index into the map that Get searches. Instance loads the table
 * on first use, Forget drops it so that the next use loads again, and UpdateData replaces its
 * content in place.
 */
#include "boot/Strings.h"

#include "boot/LogTool.h"
#include "boot/RecordJson.h"
#include "resources/ResourceManager.h"

namespace kest {
namespace {

// The comma expression registers the factory during static initialization and yields true.
const bool kRegistered = (Strings::RegisterAssetType(), true);

} // namespace

void Strings::RegisterAssetType() {
    engine::DataAsset::RegisterFactory(std::string(kTypeName),
                                       [](const std::string& name,
                                          const boost::json::object& fields,
                                          std::string* error) -> std::shared_ptr<engine::Object> {
                                           auto table = std::make_shared<Strings>();
                                           table->set_name(name);
                                           std::string why;
                                           // A table that fails to parse is discarded whole, so a
                                           // partly filled one is never returned.
                                           if (!FromFields(fields, *table, &why)) {
                                               if (error != nullptr) {
                                                   *error = why;
                                               }
                                               return nullptr;
                                           }
                                           return table;
                                       });
}

bool Strings::FromFields(const boost::json::object& fields, Strings& out, std::string* error) {
    std::string why;
    if (!recordjson::ReadMembers(fields, out, why, "")) {
        if (error != nullptr) {
            *error = "Strings " + why;
        }
        return false;
    }
    // Tells an absent "Keys" field from an empty list: UpdateMap leaves the map alone for the
    // first and builds an empty one for the second.
    out.keysPresent = fields.contains("Keys");
    return true;
}

const std::shared_ptr<Strings>& Strings::Instance() {
    if (!instance) {
        Reload();
    }
    return instance;
}

void Strings::Forget() {
    instance.reset();
}

void Strings::Reload() {
    (void)kRegistered;
    // Registered again here so that the load does not depend on static initialization having run
    // first.
    RegisterAssetType();
    instance.reset();
    // The handle is kept unreleased on purpose: the table stays loaded for the process.
    auto op = ResourceManager::LoadAssetSync(ASSET_PATH, std::string(kTypeName));
    instance = op->GetAsset<Strings>();
    if (!instance) {
        // When the asset yields no table, an empty one stands in, so Instance returns a usable
        // object and Get echoes its keys.
        instance = std::make_shared<Strings>();
    }
    instance->UpdateMap();
}

void Strings::UpdateMap() {
    if (!keysPresent) {
        return;
    }
    std::map<std::string, std::string, std::less<>> map;
    for (std::size_t i = 0; i < Keys.size(); ++i) {
        // Pairs go by index: with three keys and two values, the third key is logged and left out.
        // Surplus values are ignored.
        if (i >= Values.size()) {
            LogTool::LogWarning("[Strings] key without value: " + Keys[i]);
            continue;
        }
        // The first of duplicate keys wins.
        if (!map.emplace(Keys[i], Values[i]).second) {
            LogTool::LogWarning("[Strings] duplicate key: " + Keys[i]);
        }
    }
    // The map is built aside and moved in whole, replacing all earlier entries.
    Map = std::move(map);
}

void Strings::UpdateData(std::vector<std::string> keys, std::vector<std::string> values) {
    Keys = std::move(keys);
    Values = std::move(values);
    // Set by hand because no JSON was parsed; without it UpdateMap could return early and keep the
    // old map.
    keysPresent = true;
    UpdateMap();
}

std::string Strings::Get(std::string_view key) const {
    if (Map) {
        if (auto it = Map->find(key); it != Map->end()) {
            return it->second;
        }
    }
    return std::string(key);
}

} // namespace kest
