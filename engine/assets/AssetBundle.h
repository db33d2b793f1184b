#pragma once
// Asset bundles: a file (or a byte range of one) or a block of bytes holding a table of
// named assets, or scenes, in the format of docs/formats.md. Loading reads and checks
// only the header and the table; each asset's bytes are read when it is first loaded.
// A loaded bundle stays loaded (and listed by GetAllLoadedAssetBundles) until Unload.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetRequests.h"
#include "engine/assets/BundleFormat.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/Prefab.h"
#include "engine/core/Object.h"

namespace engine {

class AssetBundle : public Object {
public:
    static constexpr std::string_view kTypeName = "AssetBundle";
    std::string_view TypeName() const override { return kTypeName; }

    // The bundle that starts at offset in the file at path. A crc other than 0 must match
    // the CRC-32 of the bundle's bytes. Null (error logged) on a missing, truncated or
    // corrupt bundle, or when a bundle of the same name is loaded already.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path,
                                                     std::uint64_t offset = 0);
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::uint32_t crc,
                                                     std::uint64_t offset);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes,
                                                       std::uint32_t crc = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path,
                                                                       std::uint64_t offset = 0);
    static std::shared_ptr<AssetBundleCreateRequest>
    LoadFromFileAsync(const std::string& path, std::uint32_t crc, std::uint64_t offset);
    static std::shared_ptr<AssetBundleCreateRequest>
    LoadFromMemoryAsync(std::vector<std::uint8_t> bytes, std::uint32_t crc = 0);

    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();

    // The asset of that name (compared without case) whose type is, or derives from, type;
    // an empty type or "Object" takes the first asset of the name. The same object is
    // returned until it is unloaded. Null when there is none or its data is bad (logged).
    std::shared_ptr<Object> LoadAsset(std::string_view name, std::string_view type = {});
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        return std::dynamic_pointer_cast<T>(LoadAsset(name, T::kTypeName));
    }
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name,
                                                       std::string_view type = {});
    std::vector<std::shared_ptr<Object>> LoadAllAssets(std::string_view type = {});
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(std::string_view type = {});

    bool Contains(std::string_view name) const;
    std::vector<std::string> GetAllAssetNames() const;
    std::vector<std::string> GetAllScenePaths() const;
    bool isStreamedSceneAssetBundle() const;
    // Bundle names this bundle's assets refer to, as the build recorded them.
    const std::vector<std::string>& dependencies() const { return dir_.dependencies; }
    // The name the build gave the bundle (its file name in the package).
    const std::string& bundleName() const { return dir_.bundleName; }

    // The scene description of a scene path (or scene name) of this bundle, or null.
    std::shared_ptr<SceneAsset> LoadSceneAsset(std::string_view pathOrName);
    // Searches every loaded bundle.
    static std::shared_ptr<SceneAsset> FindSceneAsset(std::string_view pathOrName);
    // An asset referenced by path from another asset: this bundle first, then the other
    // loaded bundles.
    std::shared_ptr<Object> ResolveReference(const AssetReference& ref);

    // Removes the bundle. With true every object loaded from it is destroyed; with false
    // they stay alive until nothing uses them and Resources::UnloadUnusedAssets runs.
    void Unload(bool unloadAllLoadedObjects);
    bool isUnloaded() const { return unloaded_; }

    // Drops cached assets nobody else holds; returns how many. Used by the unused-asset sweep.
    int DropUnusedAssets();

    // Opens a bundle without listing it among the loaded bundles (built-in resources).
    static std::shared_ptr<AssetBundle> OpenPrivate(std::shared_ptr<const ByteSource> source,
                                                    std::uint32_t crc, const std::string& label);

    AssetBundle(std::shared_ptr<const ByteSource> source, std::uint64_t payloadStart,
                BundleDirectory dir, std::string label);

private:
    static std::shared_ptr<AssetBundle> Open(std::shared_ptr<const ByteSource> source,
                                             std::uint32_t crc, const std::string& label,
                                             bool listed);
    int FindEntry(std::string_view name, std::string_view type) const;
    std::shared_ptr<Object> LoadEntry(int index);
    std::shared_ptr<Object> Decode(const BundleAssetEntry& entry, std::vector<std::uint8_t> bytes,
                                   std::string& error);

    std::shared_ptr<const ByteSource> source_;
    std::uint64_t payloadStart_ = 0;
    BundleDirectory dir_;
    std::string label_; // file path or "memory", for messages
    std::map<int, std::shared_ptr<Object>> cache_;
    bool unloaded_ = false;
};

// An asset named by a template or material: the first loaded bundle that has it, then the
// built-in resources.
std::shared_ptr<Object> ResolveAssetReference(const AssetReference& ref);

// Whether an asset table entry answers a request for type.
bool AssetEntryMatches(const BundleAssetEntry& entry, std::string_view type);

} // namespace engine
