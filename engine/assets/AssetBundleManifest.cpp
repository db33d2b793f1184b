/*
 * Converts the bundle table between JSON and an in-memory map, and answers queries about hashes,
 * variants and dependencies from it. Parsing fills a new manifest one bundle at a time and hands
 * it out only once the whole table has been accepted. The queries then read the map without
 * changing it, and a bundle name that isn't in the table gives an empty or all-zero answer, not an
 * error.
 */
#include "engine/assets/AssetBundleManifest.h"

#include <deque>
#include <set>

namespace engine {

namespace json = boost::json;

// The manifest is built locally, so a failure partway returns null and drops the entries read so
// far. The error text is written only on failure, and error may be null.
std::shared_ptr<AssetBundleManifest>
AssetBundleManifest::FromJson(std::string name, const json::value& value, std::string* error) {
    auto fail = [&](const char* text) -> std::shared_ptr<AssetBundleManifest> {
        if (error != nullptr) {
            *error = text;
        }
        return nullptr;
    };
    const json::object* root = value.if_object();
    const json::value* bundles = root != nullptr ? root->if_contains("bundles") : nullptr;
    if (bundles == nullptr || !bundles->is_object()) {
        return fail("manifest without a \"bundles\" object");
    }
    auto manifest = std::make_shared<AssetBundleManifest>(std::move(name));
    for (const auto& [bundle, infoValue] : bundles->get_object()) {
        const json::object* info = infoValue.if_object();
        if (info == nullptr) {
            return fail("manifest entry is not an object");
        }
        BundleInfo entry;
        // A missing or non-string hash is tolerated and leaves the text empty, which
        // Hash128::isValid reports as invalid. Dependencies are stricter: a wrong type there
        // rejects the whole manifest.
        if (const auto* h = info->if_contains("hash"); h != nullptr && h->is_string()) {
            entry.hash = std::string(h->get_string());
        }
        if (const auto* d = info->if_contains("dependencies")) {
            if (!d->is_array()) {
                return fail("manifest dependencies are not an array");
            }
            for (const auto& dep : d->get_array()) {
                if (!dep.is_string()) {
                    return fail("manifest dependency is not a string");
                }
                entry.dependencies.emplace_back(dep.get_string());
            }
        }
        // Only the presence of a variant is kept. ToJson takes its text from the bundle name
        // again.
        if (const auto* v = info->if_contains("variant"); v != nullptr && v->is_string()) {
            entry.hasVariant = !v->get_string().empty();
        }
        manifest->bundles_[std::string(bundle)] = std::move(entry);
    }
    return manifest;
}

json::object AssetBundleManifest::ToJson() const {
    json::object bundles;
    for (const auto& [name, info] : bundles_) {
        json::array deps;
        for (const auto& d : info.dependencies) {
            deps.emplace_back(d);
        }
        json::object entry{{"hash", info.hash}, {"dependencies", std::move(deps)}};
        if (info.hasVariant) {
            // The variant is what follows the last dot, so "ui.menu.en" gives "en".
            const auto dot = name.rfind('.');
            entry["variant"] = dot == std::string::npos ? "" : name.substr(dot + 1);
        }
        bundles[name] = std::move(entry);
    }
    return json::object{{"bundles", std::move(bundles)}};
}

// Names come out in ascending order, since the map is sorted by key.
std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (const auto& [name, info] : bundles_) {
        out.push_back(name);
    }
    return out;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundlesWithVariant() const {
    std::vector<std::string> out;
    for (const auto& [name, info] : bundles_) {
        if (info.hasVariant) {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return it == bundles_.end() ? std::vector<std::string>{} : it->second.dependencies;
}

// Walks the table breadth first, so direct dependencies come before indirect ones. If a needs b
// and c, b needs d, and c needs d and a, the result for a is b, c, d.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    // Starting with the bundle itself in the set keeps it out of its own result when a cycle leads
    // back to it.
    std::set<std::string, std::less<>> seen{std::string(bundle)};
    std::deque<std::string> queue{std::string(bundle)};
    while (!queue.empty()) {
        const std::string current = std::move(queue.front());
        queue.pop_front();
        for (const auto& dep : GetDirectDependencies(current)) {
            // insert reports true only for a new name, so each dependency is listed and queued
            // once.
            if (seen.insert(dep).second) {
                out.push_back(dep);
                queue.push_back(dep);
            }
        }
    }
    return out;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(std::string_view bundle) const {
    auto it = bundles_.find(bundle);
    return Hash128{it == bundles_.end() ? std::string(32, '0') : it->second.hash};
}

} // namespace engine
