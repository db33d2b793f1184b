#pragma once
// Loading one asset out of a bundle: synchronous operations are created finished,
// asynchronous ones wait for the bundle (and its dependencies), then for the engine's
// asset request.
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/AssetRequests.h"
#include "resources/LoadOperation.h"

namespace kest {

struct LoadedAssetBundle;

class LoadAssetOperation : public LoadOperation {
public:
    static std::shared_ptr<LoadAssetOperation> Async(const std::string& bundleName,
                                                     const std::string& assetName,
                                                     const std::string& type,
                                                     LoadCallback callback);
    static std::shared_ptr<LoadAssetOperation>
    Async(const std::string& assetName, const std::string& type, LoadCallback callback);
    static std::shared_ptr<LoadAssetOperation> Sync(std::shared_ptr<engine::Object> asset,
                                                    const std::string& bundleName,
                                                    const std::string& assetName,
                                                    const std::string& type);
    static std::shared_ptr<LoadAssetOperation> Sync(std::shared_ptr<engine::Object> asset,
                                                    const std::string& assetName,
                                                    const std::string& type);

    // "bundle (asset)", or the bundle name alone when there is no asset name.
    std::string ToString() const override;
    bool Update() override;
    void Destroy() override;

    std::shared_ptr<engine::Object> GetAsset() const { return m_Asset; }
    // The asset when it is a T, otherwise null.
    template <class T>
    std::shared_ptr<T> GetAsset() const {
        return std::dynamic_pointer_cast<T>(m_Asset);
    }
    // The asset when its registered type is, or derives from, typeName; otherwise null.
    std::shared_ptr<engine::Object> GetAsset(std::string_view typeName) const;

    const std::optional<std::string>& AssetName() const { return m_AssetName; }
    const std::string& Type() const { return m_Type; }

private:
    LoadAssetOperation() = default;

    std::shared_ptr<engine::AssetBundleRequest> m_Request;
    std::optional<std::string> m_AssetName;
    std::string m_Type;
    std::shared_ptr<LoadedAssetBundle> m_Bundle;
};

} // namespace kest
