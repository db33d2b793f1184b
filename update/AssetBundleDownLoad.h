#pragma once
// The bundle patcher: compares the local bundle list with the server's, deletes bundles
// the server no longer lists, downloads changed or missing ones one at a time (one read
// of at most 100,000 bytes per frame) and writes the server list as the new local list.
//
// Downloads go to a staging folder and are moved into the patch directory only when the
// whole patch has arrived, so a cut, killed or failed download never leaves a partial
// bundle where the resource manager looks. Lives on the scene object "BundleLoadRoot".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "engine/web/DownloadHandler.h"
#include "engine/web/WebRequest.h"
#include "update/BundleFileSink.h"
#include "update/BundleInfo.h"
#include "update/WebLoadState.h"

namespace kest {

class AssetBundleDownLoad : public engine::Behaviour {
public:
    static constexpr const char* kSceneObjectName = "BundleLoadRoot";
    static constexpr int MaxQueueNum = 1;
    static constexpr std::size_t kReadSize = 100000;
    // Staging folder under the local root for bundles of a patch not yet complete.
    static constexpr const char* kStagingFolder = ".download";

    // One download slot.
    struct WWWInfo {
        bool hasInfo = false;
        BundleInfo bInfo;
        std::shared_ptr<engine::WebRequest> httpWebReq;
        std::shared_ptr<engine::DownloadHandlerStream> stream;
        std::unique_ptr<BundleFileSink> fStream;
        std::string stagedPath;
        std::int64_t currentOffset = 0;
        double startTime = 0;
        double nowTime = 0;
    };

    // Compares the lists (step-wise over frames); reports through callback.
    void CheckUpdate(std::string serverPath, LoadCallBack callback);
    void StartUpdate(LoadCallBack callback);
    void EndUpdate(bool isClear);
    void SendErrorCode(const std::string& error);
    void RemoveUpdater();

    UpdateError OnUpdateErrorEvent;
    std::vector<UpdateProgress> OnUpdatingEvent;

    // The last download phase ended in failure (its "404" follows its end report).
    bool downloadFailed() const { return mDownloadFailed; }
    const std::string& LocalVersion() const { return strLocalVersion; }
    const std::string& ServerVersion() const { return strServerVersion; }
    const BundleInfoList& LocalList() const { return mdicLocalABDic; }
    const BundleInfoList& ServerList() const { return mdicServerABDic; }
    const std::vector<BundleInfo>& UpdateList() const { return mUpdateABList; }

    // persistent data + "/patch".
    static std::string LocalRoot();
    // The current local minute of the hour divided by 5 (0..11).
    static int MinuteBucket();

    // Largest number of body bytes any one frame has read (all workers, since reset).
    static inline std::size_t sMaxFrameRead = 0;
    static inline std::uint64_t sBytesRead = 0;

protected:
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine CheckUpdateRoutine(std::string serverPath, LoadCallBack callback);
    void DeleteAndDiff(bool haveServerList);
    void BeginDownload(WWWInfo& slot, const BundleInfo& info);
    void ProcessSlot(WWWInfo& slot);
    void FinishBundle(WWWInfo& slot);
    void FailSlot(WWWInfo& slot, const std::string& text);
    void FreeSlot(WWWInfo& slot);
    void RaiseProgress(float speed, float cur, int num, float sum, int state);
    bool CommitStaged();
    void WriteLocalList();
    void ClearStaging();
    void RemoveEmptyFolders(const std::filesystem::path& folder) const;

    BundleInfoList mdicLocalABDic;
    BundleInfoList mdicServerABDic;
    bool mHaveServerList = false;
    std::vector<BundleInfo> mUpdateABList;
    std::vector<BundleInfo> mStaged;
    std::set<std::string> mInstalled; // moved into place by this run's commit
    std::string mstrLocalABRootPath;
    std::string mstrServerABRootPath;
    float mfSumUpdateABSize = 0;
    float mfCurUpdateABSize = 0;
    int miSumUpdateABNum = 0;
    int miCurUpdateABNum = 0;
    float mfUpdatedSpeed = 200;
    std::string strLocalVersion = "0.0.0";
    std::string strServerVersion = "0.0.0";
    bool mIsStartUpdate = false;
    std::size_t mUpdateIndex = 0;
    LoadCallBack mCallback;
    bool isLoadComplete = false;
    bool isDownError = false;
    bool mDownloadFailed = false;
    std::vector<std::uint8_t> mBuffer = std::vector<std::uint8_t>(kReadSize);
    std::vector<WWWInfo> mBundleWorkQueue = std::vector<WWWInfo>(MaxQueueNum);
    engine::Coroutine mCheck;
};

KEST_TYPE(AssetBundleDownLoad, (engine::Behaviour), ())

} // namespace kest
