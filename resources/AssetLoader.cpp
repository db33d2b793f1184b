/*
 * Loads an asset from the engine's resources on first use and keeps it for later calls, counting
 * each successful Load and taking one off the count in Unload.
 */
#include "resources/AssetLoader.h"

#include "engine/assets/Resources.h"
#include "engine/core/TypeRegistry.h"
#include "resources/ResMgr.h"

namespace kest {

std::string ResourceLoader::ResolveTypeName(const std::string& specifyType) {
    if (specifyType.empty()) {
        return {};
    }
    if (const engine::TypeInfo* own = engine::TypeRegistry::Find("Kest." + specifyType)) {
        return own->name;
    }
    if (const engine::TypeInfo* any = engine::TypeRegistry::Find(specifyType)) {
        return any->name;
    }
    return specifyType;
}

std::shared_ptr<engine::Object> ResourceLoader::Load(const std::string& path, bool,
                                                     const std::string& specifyType) {
    const std::string relative = ResMgr::toRelatePath(path);
    // While the held asset is alive, path and specifyType play no part in the result: a second
    // call with another type still returns the first asset.
    if (!engine::IsAlive(asset)) {
        asset = engine::Resources::Load(relative, ResolveTypeName(specifyType));
    }
    if (!asset) {
        return nullptr;
    }
    // Reached only with an asset in hand, so a failed load adds no use that Unload would have to
    // balance.
    ++useCount;
    return asset;
}

bool ResourceLoader::Unload() {
    if (useCount > 0) {
        --useCount;
    }
    return true;
}

} // namespace kest
