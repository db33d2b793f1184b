#pragma once
// The build's table of bundles: their direct dependencies, content hashes and variants.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "engine/core/Object.h"

namespace engine {

// A 128-bit content hash, kept as its 32 lower-case hex digits.
struct Hash128 {
    std::string hex;
    bool isValid() const { return hex.size() == 32 && hex != std::string(32, '0'); }
    const std::string& ToString() const { return hex; }
    bool operator==(const Hash128&) const = default;
};

class AssetBundleManifest : public Object {
public:
    static constexpr std::string_view kTypeName = "AssetBundleManifest";
    struct BundleInfo {
        std::string hash;
        std::vector<std::string> dependencies; // direct
        bool hasVariant = false;
    };

    using Object::Object;
    std::string_view TypeName() const override { return kTypeName; }

    // {"bundles": {"<name>": {"hash": hex, "dependencies": [...], "variant": "en"}}}.
    static std::shared_ptr<AssetBundleManifest>
    FromJson(std::string name, const boost::json::value& value, std::string* error = nullptr);
    boost::json::object ToJson() const;

    void Add(const std::string& bundle, BundleInfo info) { bundles_[bundle] = std::move(info); }

    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetAllAssetBundlesWithVariant() const;
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    // Every bundle reachable through dependencies, each once, nearest first; a cycle in
    // the table does not loop.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    Hash128 GetAssetBundleHash(std::string_view bundle) const;

private:
    std::map<std::string, BundleInfo, std::less<>> bundles_;
};

} // namespace engine
