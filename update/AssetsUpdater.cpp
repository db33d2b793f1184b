/*
 * Runs the start-up patch flow: fetches config.xml, has the installed bundles compared with the
 * server's, downloads what differs, mounts the patch and reports completion once. CheckVersion
 * starts it, and OnLoadCallBack receives both the check's answer and the download's end, so it
 * either starts the download or finishes. An error leads back to CheckResUpdate after a wait,
 * without fetching the config again. The callbacks hold a Ref to the updater and do nothing once
 * it is gone, since the patch worker lives on another object and can outlast it.
 */
#include "update/AssetsUpdater.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/LogTool.h"
#include "data/XmlDocParsing.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/web/WebRequest.h"
#include "resources/ResourceManager.h"
#include "update/AssetBundleDownLoad.h"
#include "update/AssetBundleDownLoadManager.h"
#include "update/BundleList.h"
#include "update/PackageStamp.h"
#include "update/UpdateProgressHub.h"

namespace kest {
namespace {

// Callers append the target name with no separator, so a slash between the two has to be part of
// the configured address. Without an installed config the result is empty and the paths start at
// "android".
std::string ResUrl() {
    const auto& config = AppConfig::Installed();
    return config ? config->GetResUrl() : std::string();
}

} // namespace

// Gives a number that changes every five minutes of local time, so requests within one window
// share the same URL. With a zero UTC offset, the Unix epoch gives 207118656, 299 seconds later
// gives the same, and 300 seconds later gives 207118657.
std::string AssetsUpdater::GetHttpReqPlus(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Ticks of 100 ns since 0001-01-01 in local time.
    constexpr long long kEpochTicks = 621355968000000000LL;
    // All three terms are in 100 ns ticks: nanoseconds are divided by 100, and tm_gmtoff, which is
    // in seconds, is multiplied by 10,000,000.
    const long long ticks = kEpochTicks +
                            duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100 +
                            static_cast<long long>(local.tm_gmtoff) * 10000000LL;
    return std::to_string(ticks / 3000000000LL);
}

std::string AssetsUpdater::GetHttpReqPlus() {
    return GetHttpReqPlus(std::chrono::system_clock::now());
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// strUrl must not carry a query of its own, as "?p=" is appended; the callback gets it back
// without that suffix.
engine::Routine AssetsUpdater::StartReaderStream(std::string strUrl,
                                                 OnWebRequsetCallBack oncallback,
                                                 VarBankPtr mVarBank, bool log) {
    auto request = engine::WebRequest::Get(strUrl + "?p=" + GetHttpReqPlus());
    co_await request->SendWebRequest();
    if (request->result() != engine::WebRequestResult::Success) {
        if (log) {
            LogTool::LogError(strUrl, request->error());
        }
        if (oncallback) {
            oncallback(strUrl, WebLoadState::Error, request->error(), mVarBank);
        }
        co_return;
    }
    if (oncallback) {
        oncallback(strUrl, WebLoadState::Success, request->text(), mVarBank);
    }
}

void AssetsUpdater::WebReadStreamNoLog(const std::string& strUrl, OnWebRequsetCallBack oncallback,
                                       VarBankPtr mVarBank) {
    StartCoroutine(StartReaderStream(strUrl, std::move(oncallback), std::move(mVarBank), false));
}

void AssetsUpdater::CheckVersion(std::function<void()> call) {
    complete = std::move(call);
    target = "android";
    engine::Ref<AssetsUpdater> self(this);
    StartCoroutine(StartReaderStream(
        ResUrl() + "android" + "/config.xml",
        [self](const std::string&, WebLoadState state, const std::string& content,
               const VarBankPtr&) {
            if (auto* me = self.get()) {
                me->OnConfigLoaded(state, content);
            }
        },
        nullptr, true));
}

void AssetsUpdater::OnConfigLoaded(WebLoadState state, const std::string& content) {
    if (state != WebLoadState::Success) {
        LogTool::LogError("CheckVersion is Error！");
        // Unknown (not empty) patch version: one failed request must not cost the
        // player the whole installed patch.
        if (!ConfigTool::serverDic.contains("Patch")) {
            sServerConfigUnknown = true;
            KeepInstalledPatch();
            return;
        }
        // A "Patch" entry from an earlier load is still held, so the check goes on with that
        // version.
        CheckResUpdate();
        return;
    }
    sServerConfigUnknown = false;
    try {
        XmlDocParsing parser;
        auto doc = parser.Parse(content);
        if (auto nodes = doc->GetNodeList("Resource>0>Resource")) {
            for (const auto& node : *nodes) {
                auto id = node->GetValue("@ID");
                auto value = node->GetValue("@Value");
                if (id && value) {
                    // Merges into the entries already held: a repeated ID takes its last value,
                    // and an ID absent from this document keeps its old one.
                    ConfigTool::serverDic[*id] = *value;
                }
            }
        }
    } catch (const std::exception& e) {
        LogTool::LogError("CheckVersion parse error:", e.what());
    }
    CheckResUpdate();
}

void AssetsUpdater::CheckResUpdate() {
    const std::string serverPath = ResUrl() + target + "/" + ConfigTool::patchVersion();
    LogTool::Log("strSourceAddress = " + serverPath);
    engine::Ref<AssetsUpdater> self(this);
    AssetBundleDownLoadManager::Instance().DownLoadAssetBundle(
        serverPath,
        [self](bool isUpdate, float size, int count) {
            if (auto* me = self.get()) {
                me->OnLoadCallBack(isUpdate, size, count);
            }
        },
        [self](const std::string& error) {
            if (auto* me = self.get()) {
                me->OnUpdateError(error);
            }
        });
}

void AssetsUpdater::OnLoadCallBack(bool isUpdate, float sumUpdateSize, int sumUpdateNum) {
    (void)sumUpdateNum;
    if (!isUpdate) {
        MountPatch();
        OnGameUpdaterCallBack();
        return;
    }
    mLoginSplashView =
        engine::Ref<LoginSplashView>(engine::GameObject::FindObjectOfType<LoginSplashView>());
    // The raised value only reaches the log: 0.004 is written as 0.01, while the download works
    // from the worker's own totals.
    if (sumUpdateSize < 0.01f) {
        sumUpdateSize = 0.01f;
    }
    LogTool::Log("update Size:", sumUpdateSize);
    // The progress display is set up before StartUpdate, so it cannot wipe out a value already
    // reported. With no splash view in the scene the download still runs.
    if (auto* splash = mLoginSplashView.get()) {
        splash->InitProgress();
    }
    engine::Ref<AssetsUpdater> self(this);
    AssetBundleDownLoadManager::Instance().StartUpdate(
        [self](bool isUpdate, float size, int count) {
            if (auto* me = self.get()) {
                me->OnLoadCallBack(isUpdate, size, count);
            }
        },
        [self](float speed, float cur, int num, float sum, int state) {
            if (auto* me = self.get()) {
                me->OnUpdateProgress(speed, cur, num, sum, state);
            }
        });
}

void AssetsUpdater::OnUpdateProgress(float, float curUpdateSize, int, float sumUpdateSize,
                                     int state) {
    if (auto* splash = mLoginSplashView.get()) {
        splash->ShowProgressValue(curUpdateSize, sumUpdateSize, state);
    }
    // Published whether or not the splash view still exists.
    UpdateProgressHub::Publish(curUpdateSize, sumUpdateSize, state);
}

void AssetsUpdater::OnUpdateError(const std::string& error) {
    (void)error;
    // One failure may raise several codes ("888" then "404"): retry once for them, after
    // a growing wait so a server that is down is not flooded.
    if (finished_ || retryPending_) {
        return;
    }
    retryPending_ = true;
    StartCoroutine(RetryAfter(backoff_.Next()));
}

engine::Routine AssetsUpdater::RetryAfter(double seconds) {
    co_await engine::WaitForSecondsRealtime{static_cast<float>(seconds)};
    // Cleared before the check, so that an error raised while it runs can schedule the next retry;
    // if it were still set, OnUpdateError would ignore that error and the flow would stall.
    retryPending_ = false;
    CheckResUpdate();
}

void AssetsUpdater::MountPatch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, so the mount is attempted even if
    // the folder could not be created.
    std::filesystem::create_directories(ResourceManager::PatchDirectory(), ec);
    ResourceManager::Mount(engine::Application::persistentDataPath + "/patch/main", false, 0, 0,
                           "");
}

void AssetsUpdater::KeepInstalledPatch() {
    const std::string root = AssetBundleDownLoad::LocalRoot();
    std::error_code ec;
    const bool installed = std::filesystem::exists(root + "/" + BundleList::kFileName, ec);
    // Three cases: with no list file the patch directory is mounted without looking at the stamp,
    // a list with a matching stamp is mounted, and a list with a different stamp is not. Start-up
    // is completed in all three.
    if (installed && PackageStamp::Recorded(root) != PackageStamp::Current()) {
        LogTool::LogWarning("AssetsUpdater: the installed patch was made for another package; "
                            "not mounted until the server's list has been applied");
    } else {
        MountPatch();
    }
    OnGameUpdaterCallBack();
}

void AssetsUpdater::OnGameUpdaterCallBack() {
    if (finished_) {
        return;
    }
    // Set before anything is called out to, so a nested or later report returns at the guard
    // above, and OnUpdateError schedules no more retries.
    finished_ = true;
    UpdateProgressHub::PublishFinished();
    if (complete) {
        // Moved to a local and cleared first, so the member no longer holds the callback while it
        // runs. The updater's game object is read after the call, so the callback must not free
        // the updater immediately.
        auto call = std::move(complete);
        complete = nullptr;
        call();
    }
    if (auto* go = gameObject()) {
        engine::Object::Destroy(go);
    }
}

void AssetsUpdater::OnErrorQuit() {
    engine::Application::Quit();
}

} // namespace kest
