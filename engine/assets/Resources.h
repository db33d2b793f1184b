#pragma once
// Built-in resources and the sweep of unused assets.
//
// The built-in resources are one bundle, "resources.bundle": in the data folder
// (Application::dataPath), or stored uncompressed at the top of the application archive
// (Application::archivePath). Names are lower-case paths below the content's "resources"
// folder without extension ("appconfig", "materials/spritegray").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class AssetBundle;

class Resources {
public:
    static constexpr const char* kBundleFileName = "resources.bundle";

    // The built-in asset at path (any case) of the given type, or null.
    static std::shared_ptr<Object> Load(std::string_view path, std::string_view type = {});
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        return std::dynamic_pointer_cast<T>(Load(path, T::kTypeName));
    }

    // Destroys one asset and forgets it wherever it is cached.
    static void UnloadAsset(Object* asset);
    // Drops every loaded asset that nothing else holds, in the next frame. An asset is in
    // use while some std::shared_ptr outside the asset caches holds it.
    static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
    static bool isUnloadingUnusedAssets();

    // Points the built-in resources at an explicit bundle file (offset: where it starts).
    static void SetBuiltinBundle(std::string path, std::uint64_t offset = 0);
    // Forgets the opened built-in bundle and any explicit location.
    static void ResetBuiltin();

    // Objects of a bundle unloaded without destroying them: kept until unused.
    static void KeepUntilUnused(std::vector<std::shared_ptr<Object>> objects);
    // Runs the sweep now; returns how many assets were dropped.
    static int SweepUnusedAssets();
};

} // namespace engine
