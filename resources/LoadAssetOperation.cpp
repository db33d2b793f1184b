/*
 * Carries one asset request from the wait for its bundle to the loaded asset. Sync builds an
 * operation that is already AllDone, while Async builds one that moves forward only when Update is
 * called. Update returns true when the operation is done and a callback is still set, which tells
 * the caller to run FireCallback. Failure has no state of its own: the operation ends in AllDone
 * with a null asset.
 */
#include "resources/LoadAssetOperation.h"

#include "engine/core/TypeRegistry.h"
#include "resources/ResourceManager.h"

namespace kest {

std::shared_ptr<LoadAssetOperation> LoadAssetOperation::Async(const std::string& bundleName,
                                                              const std::string& assetName,
                                                              const std::string& type,
                                                              LoadCallback callback) {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<LoadAssetOperation> op(new LoadAssetOperation());
    op->m_BundleName = ResourceManager::GetMappedName(bundleName);
    op->m_AssetName = assetName;
    op->m_Type = type;
    op->m_State = LoadState::WaitAssetBundle;
    op->m_IsAsync = true;
    op->m_Callback = std::move(callback);
    return op;
}

std::shared_ptr<LoadAssetOperation> LoadAssetOperation::Async(const std::string& assetName,
                                                              const std::string& type,
                                                              LoadCallback callback) {
    return Async(assetName, assetName, type, std::move(callback));
}

std::shared_ptr<LoadAssetOperation> LoadAssetOperation::Sync(std::shared_ptr<engine::Object> asset,
                                                             const std::string& bundleName,
                                                             const std::string& assetName,
                                                             const std::string& type) {
    std::shared_ptr<LoadAssetOperation> op(new LoadAssetOperation());
    op->m_BundleName = ResourceManager::GetMappedName(bundleName);
    op->m_AssetName = assetName;
    op->m_Type = type;
    op->m_Asset = std::move(asset);
    op->m_State = LoadState::AllDone;
    op->m_IsAsync = false;
    return op;
}

std::shared_ptr<LoadAssetOperation> LoadAssetOperation::Sync(std::shared_ptr<engine::Object> asset,
                                                             const std::string& assetName,
                                                             const std::string& type) {
    return Sync(std::move(asset), assetName, assetName, type);
}

std::string LoadAssetOperation::ToString() const {
    if (!m_AssetName) {
        return m_BundleName;
    }
    return m_BundleName + " (" + *m_AssetName + ")";
}

std::shared_ptr<engine::Object> LoadAssetOperation::GetAsset(std::string_view typeName) const {
    if (!m_Asset) {
        return nullptr;
    }
    if (typeName.empty() || typeName == "Object" || m_Asset->TypeName() == typeName) {
        return m_Asset;
    }
    // The exact name did not match, so the base types are searched. The type info is looked up
    // from the object first and by its type name only if that gives nothing; with neither, the
    // answer is null.
    const engine::TypeInfo* info = engine::TypeRegistry::Of(*m_Asset);
    if (info == nullptr) {
        info = engine::TypeRegistry::Find(m_Asset->TypeName());
    }
    return info != nullptr && info->IsA(typeName) ? m_Asset : nullptr;
}

bool LoadAssetOperation::Update() {
    if (m_State == LoadState::WaitAssetBundle) {
        auto record = ResourceManager::GetLoadedAssetBundleWithDependencies(m_BundleName);
        // The bundle or one of its dependencies is not ready yet; the state stays as it is and the
        // next Update asks again.
        if (!record) {
            return false;
        }
        // The record exists but its bundle is gone, so waiting longer would not help. The callback
        // still becomes due and receives null.
        if (!record->m_AssetBundle || record->m_AssetBundle->isUnloaded()) {
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        // No asset request is started while unused assets are being unloaded. The record is not
        // kept, so the next Update looks it up afresh.
        if (ResourceManager::IsUnloadingUnusedAssets()) {
            return false;
        }
        m_Request = record->m_AssetBundle->LoadAssetAsync(m_AssetName.value_or(""), m_Type);
        // Holds the record while the request runs; it is let go together with the request once the
        // asset has arrived.
        m_Bundle = std::move(record);
        m_State = LoadState::WaitMainAsset;
    }
    // Not an else branch: a request that is already done right after its start completes in the
    // same Update.
    if (m_State == LoadState::WaitMainAsset) {
        if (m_Request && m_Request->isDone()) {
            m_Asset = m_Request->asset();
            m_Request.reset();
            m_Bundle.reset();
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        return false;
    }
    // Stays true on every call until the callback is cleared, so a callback set after completion
    // is also reported as due.
    return m_State == LoadState::AllDone && HasCallback();
}

// AllDone makes MoveNext false, so a routine waiting on the operation goes on instead of waiting
// for an asset that will not come.
void LoadAssetOperation::Destroy() {
    m_Callback = nullptr;
    m_Asset.reset();
    m_State = LoadState::AllDone;
    m_Request.reset();
    m_Bundle.reset();
}

} // namespace kest
