/*
 * Lays a bundle out as header, encoded directory and payload, where adding an asset appends its
 * bytes to the payload and an entry to the directory.
 */
#include "pack/pack/BundleWriter.h"

namespace kest::pack {

void BundleWriter::AddAsset(std::string name, engine::AssetKind kind, std::string typeName,
                            std::vector<std::uint8_t> bytes) {
    engine::BundleAssetEntry e;
    e.name = std::move(name);
    e.kind = kind;
    e.typeName = std::move(typeName);
    // Taken before the bytes are appended, and counted from the start of the payload, not of the
    // bundle. After a first asset of 10 bytes the second gets offset 10.
    e.offset = payload_.size();
    e.size = bytes.size();
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
    dir_.assets.push_back(std::move(e));
}

void BundleWriter::AddScene(std::string path, std::vector<std::uint8_t> json) {
    // Copied here because the next line moves path away. The scene ends up in both lists, which
    // hasAssets relies on.
    dir_.scenePaths.push_back(path);
    AddAsset(std::move(path), engine::AssetKind::Scene, "SceneAsset", std::move(json));
}

std::vector<std::uint8_t> BundleWriter::Finish() const {
    const auto table = engine::EncodeBundleDirectory(dir_);
    const std::uint64_t total = engine::kBundleHeaderSize + table.size() + payload_.size();
    auto out = engine::EncodeBundleHeader(hasScenes() ? engine::kBundleFlagStreamedScenes : 0,
                                          total, table);
    out.reserve(total);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
}

} // namespace kest::pack
