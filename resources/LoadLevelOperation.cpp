/*
 * Drives a scene load through the same states as an asset load: wait for the bundle, start the
 * scene request, wait for it to finish. Each Update moves it on as far as it can and returns true
 * once it is done with a callback set. m_Asset is never filled here, so completion says nothing
 * about whether a scene was really loaded.
 */
#include "resources/LoadLevelOperation.h"

#include "engine/core/SceneManager.h"
#include "resources/ResourceManager.h"

namespace kest {

LoadLevelOperation::LoadLevelOperation(const std::string& name, bool isAdditive)
    : m_IsAdditive(isAdditive) {
    m_BundleName = ResourceManager::GetMappedName(name);
    m_State = LoadState::WaitAssetBundle;
    m_IsAsync = true;
}

// There is no bundle to wait for, so the operation starts in the second state. IsAdditive stays
// false whatever mode the given request was started with.
LoadLevelOperation::LoadLevelOperation(std::shared_ptr<engine::AsyncOperation> request,
                                       const std::string& name)
    : m_Request(std::move(request)) {
    m_BundleName = ResourceManager::GetMappedName(name);
    m_State = LoadState::WaitMainAsset;
    m_IsAsync = true;
}

float LoadLevelOperation::progress() const {
    if (m_State == LoadState::AllDone) {
        return 1.0f;
    }
    return m_Request ? m_Request->progress() : 0.0f;
}

bool LoadLevelOperation::Update() {
    if (m_State == LoadState::WaitAssetBundle) {
        auto record = ResourceManager::GetLoadedAssetBundleWithDependencies(m_BundleName);
        if (!record) {
            return false;
        }
        const auto& bundle = record->m_AssetBundle;
        if (!bundle || bundle->isUnloaded()) {
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        if (ResourceManager::IsUnloadingUnusedAssets()) {
            return false;
        }
        const auto scenes = bundle->GetAllScenePaths();
        if (scenes.empty()) {
            // Not a scene bundle: nothing to load, but the waiting caller is told.
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        m_Request = engine::SceneManager::LoadSceneAsync(
            scenes.front(),
            m_IsAdditive ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single);
        m_State = LoadState::WaitMainAsset;
        // A missing request counts as finished; otherwise the operation would never leave
        // WaitMainAsset.
        if (!m_Request || m_Request->isDone()) {
            m_Request.reset();
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        return false;
    }
    if (m_State == LoadState::WaitMainAsset) {
        // Also covers a null request passed to the second constructor, which ends at the first
        // Update.
        if (!m_Request || m_Request->isDone()) {
            m_Request.reset();
            m_State = LoadState::AllDone;
            return HasCallback();
        }
        return false;
    }
    return m_State == LoadState::AllDone && HasCallback();
}

// Only the handle is dropped; no call here stops a scene load that is already running.
void LoadLevelOperation::Destroy() {
    m_Callback = nullptr;
    m_Asset.reset();
    m_State = LoadState::AllDone;
    m_Request.reset();
}

} // namespace kest
