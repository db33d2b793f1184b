#pragma once
// The version check: fetches the server configuration "config.xml", stores its switches,
// has the patcher bring the patch directory up to the server's patch version (with the
// splash view showing the download), mounts the patch directory in front of the package
// and then continues start-up, exactly once. Lives on the scene object "UPDATE".
#include <chrono>
#include <functional>
#include <string>

#include "boot/LoginSplashView.h"
#include "boot/MainStages.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "update/RetryBackoff.h"
#include "update/WebLoadState.h"

namespace kest {

class AssetsUpdater : public engine::Behaviour, public IVersionCheckStage {
public:
    static constexpr const char* kSceneObjectName = "UPDATE";
    // No "config.xml" could be fetched in this process: the server's switches are unknown
    // (not off), so what is installed stays.
    static inline bool sServerConfigUnknown = false;

    engine::Ref<LoginSplashView> mLoginSplashView;
    std::function<void()> complete;
    std::string target;

    void CheckVersion(std::function<void()> call) override;
    void CheckResUpdate();
    engine::Routine StartReaderStream(std::string strUrl, OnWebRequsetCallBack oncallback,
                                      VarBankPtr mVarBank, bool log);
    void WebReadStreamNoLog(const std::string& strUrl, OnWebRequsetCallBack oncallback,
                            VarBankPtr mVarBank);
    // Local time in 100 ns ticks divided by 3,000,000,000: changes every 300 seconds.
    static std::string GetHttpReqPlus();
    static std::string GetHttpReqPlus(std::chrono::system_clock::time_point now);

    void OnLoadCallBack(bool isUpdate, float sumUpdateSize, int sumUpdateNum);
    void OnUpdateError(const std::string& error);
    void OnUpdateProgress(float curUpdateSpeed, float curUpdateSize, int curUpdateNum,
                          float sumUpdateSize, int state);
    void OnGameUpdaterCallBack();
    void OnErrorQuit();
    void OnGameRun() {}

    // Retries so far (the next waits grow from 1 s to 30 s).
    int retries() const { return backoff_.attempts(); }
    bool finished() const { return finished_; }

private:
    void OnConfigLoaded(WebLoadState state, const std::string& content);
    engine::Routine RetryAfter(double seconds);
    void MountPatch();
    // No server answer: keep and mount the installed patch if it fits this package.
    void KeepInstalledPatch();

    RetryBackoff backoff_;
    bool retryPending_ = false;
    bool finished_ = false;
};

KEST_TYPE(AssetsUpdater, (engine::Behaviour), ())

} // namespace kest
