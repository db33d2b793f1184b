/*
 * Keeps one patch worker component between the version check and the download, and filters what it
 * reports. When the check finds an update, its result is passed straight on; when it finds none,
 * the worker is ended and dropped before the caller is told. StartUpdate has to follow on the same
 * worker, because the list of bundles to fetch is a member of that worker and a new one starts
 * with an empty list.
 */
#include "update/AssetBundleDownLoadManager.h"

#include <memory>

#include "engine/core/GameObject.h"

namespace kest {
namespace {
std::unique_ptr<AssetBundleDownLoadManager>& Holder() {
    static std::unique_ptr<AssetBundleDownLoadManager> instance;
    return instance;
}
} // namespace

AssetBundleDownLoadManager& AssetBundleDownLoadManager::Instance() {
    auto& holder = Holder();
    if (!holder) {
        holder = std::make_unique<AssetBundleDownLoadManager>();
    }
    return *holder;
}

void AssetBundleDownLoadManager::DestroyInstance() {
    auto& holder = Holder();
    if (holder) {
        // The worker sits on a scene object, so freeing the manager alone would leave it there.
        holder->DropWorker();
        holder.reset();
    }
}

AssetBundleDownLoad* AssetBundleDownLoadManager::DownLoadABUpdate() {
    if (auto* worker = mWorker.get()) {
        return worker;
    }
    // The scene object is looked up first and reused, so replacing a dropped worker does not add a
    // second object of that name.
    auto* go = engine::GameObject::Find(AssetBundleDownLoad::kSceneObjectName);
    if (go == nullptr) {
        go = engine::GameObject::Create(AssetBundleDownLoad::kSceneObjectName);
    }
    auto* worker = go->AddComponent<AssetBundleDownLoad>();
    mWorker = engine::Ref<AssetBundleDownLoad>(worker);
    return worker;
}

void AssetBundleDownLoadManager::DropWorker() {
    if (auto* worker = mWorker.get()) {
        engine::Object::Destroy(worker);
    }
    mWorker.reset();
}

void AssetBundleDownLoadManager::DownLoadAssetBundle(const std::string& serverUrl,
                                                     LoadCallBack callback,
                                                     UpdateError updateError) {
    AssetBundleDownLoad* worker = DownLoadABUpdate();
    worker->OnUpdateErrorEvent = [updateError](const std::string& error) {
        if (updateError) {
            updateError(error);
        }
    };
    engine::Ref<AssetBundleDownLoad> ref(worker);
    worker->CheckUpdate(serverUrl, [this, ref, callback](bool isUpdate, float size, int count) {
        if (!isUpdate) {
            if (auto* w = ref.get()) {
                w->EndUpdate(true);
            }
            // mWorker may hold a newer worker by now, and that one must stay. Dropping comes
            // before the callback, so a check started from inside it gets a new worker.
            if (mWorker == ref) {
                DropWorker();
            }
            if (callback) {
                callback(false, 0, 0);
            }
        } else if (callback) {
            callback(true, size, count);
        }
    });
}

void AssetBundleDownLoadManager::StartUpdate(LoadCallBack callback, UpdateProgress updateProgress) {
    AssetBundleDownLoad* worker = DownLoadABUpdate();
    worker->OnUpdatingEvent.push_back(
        [updateProgress](float speed, float cur, int num, float sum, int state) {
            if (updateProgress) {
                updateProgress(speed, cur, num, sum, state);
            }
        });
    engine::Ref<AssetBundleDownLoad> ref(worker);
    worker->StartUpdate([ref, callback](bool isUpdate, float, int) {
        auto* w = ref.get();
        // Only the end report (isUpdate false) of a download that did not fail gets through; a
        // worker that is already gone counts as not failed.
        if (!isUpdate && callback && !(w != nullptr && w->downloadFailed())) {
            callback(false, 0, 0);
        }
    });
}

// With no worker alive this creates one, which answers with its initial "0.0.0".
std::string AssetBundleDownLoadManager::LocalVersion() {
    return DownLoadABUpdate()->LocalVersion();
}

std::string AssetBundleDownLoadManager::ServerVersion() {
    return DownLoadABUpdate()->ServerVersion();
}

} // namespace kest
