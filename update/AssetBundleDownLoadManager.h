#pragma once
// The patcher's facade: holds the worker component (on "BundleLoadRoot") and hands the
// version check's callbacks to it.
#include <string>

#include "engine/core/Object.h"
#include "update/AssetBundleDownLoad.h"
#include "update/WebLoadState.h"

namespace kest {

class AssetBundleDownLoadManager {
public:
    static AssetBundleDownLoadManager& Instance();
    // Drops the instance and its worker (tests, shutdown).
    static void DestroyInstance();

    // The worker, created when needed.
    AssetBundleDownLoad* DownLoadABUpdate();

    void DownLoadAssetBundle(const std::string& serverUrl, LoadCallBack callback,
                             UpdateError updateError);
    // A failed download reports only its error code (the version check retries then);
    // its end report is not passed on, so start-up never goes on with half a patch.
    void StartUpdate(LoadCallBack callback, UpdateProgress updateProgress);

    std::string LocalVersion();
    std::string ServerVersion();

private:
    void DropWorker();
    engine::Ref<AssetBundleDownLoad> mWorker;
};

} // namespace kest
