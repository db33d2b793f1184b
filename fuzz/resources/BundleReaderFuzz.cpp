// Any bytes as an asset bundle: loading, every asset and scene, then unloading.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/assets/AssetBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
    if (!bundle) {
        return 0;
    }
    bundle->LoadAllAssets();
    for (const auto& path : bundle->GetAllScenePaths()) {
        bundle->LoadSceneAsset(path);
    }
    bundle->Unload(true);
    return 0;
}
