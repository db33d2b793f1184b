/*
 * Collects a directory and a payload through the Add methods, then joins them in Finish, which is
 * const and leaves the writer unchanged.
 */
#pragma once
// Assembles one asset bundle in the engine's bundle format.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/BundleFormat.h"

namespace kest::pack {

class BundleWriter {
public:
    explicit BundleWriter(std::string bundleName) { dir_.bundleName = std::move(bundleName); }

    void AddAsset(std::string name, engine::AssetKind kind, std::string typeName,
                  std::vector<std::uint8_t> bytes);
    void AddScene(std::string path, std::vector<std::uint8_t> json);
    void AddDependency(std::string bundle) { dir_.dependencies.push_back(std::move(bundle)); }

    bool hasScenes() const { return !dir_.scenePaths.empty(); }
    // Scenes are counted in both lists, so a lone scene gives 1 > 1, false, and one further asset
    // gives 2 > 1, true.
    bool hasAssets() const { return dir_.assets.size() > dir_.scenePaths.size(); }

    // The whole bundle.
    std::vector<std::uint8_t> Finish() const;

private:
    engine::BundleDirectory dir_;
    std::vector<std::uint8_t> payload_;
};

} // namespace kest::pack
