// The least of the resource manager that scripts need to load content synchronously:
// a load returns an operation that the script releases exactly once, and prefabs are
// instantiated from the asset.
#include "engine/assets/Prefab.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaEnv.h"
#include "resources/ResourceManager.h"
#include "script/LuaApi.h"

namespace kest {

void wrap_ResourceManager(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Class<engine::Prefab, engine::Object>("Prefab", "A scene-object template.")
        .Method(
            "Instantiate",
            [](const engine::Prefab& p, engine::Transform* parent) {
                return p.Instantiate(parent);
            },
            Doc("A new copy under parent (nil: the scene root).", {"parent"}));
    env.Class<LoadAssetOperation>("LoadAssetOperation", "The handle of one asset load.")
        .Method(
            "GetAsset", [](const LoadAssetOperation& op) { return op.GetAsset(); },
            "The asset, or nil.")
        .Method("Release", &LoadAssetOperation::Release, "Hands the handle back (once).")
        .Method("IsAllDone", &LoadAssetOperation::IsAllDone)
        .Method("ToString", &LoadAssetOperation::ToString);
    env.Class<ResourceManager, engine::Behaviour>("ResourceManager", "The load service.")
        .Static(
            "LoadAssetSync",
            [](std::string path, std::optional<std::string> type) {
                return ResourceManager::LoadAssetSync(std::move(path),
                                                      type.value_or(std::string()));
            },
            Doc("Loads an asset by its lower-case path; release the operation once.",
                {"assetPath", "type"}));
}

} // namespace kest
