/*
 * Brings the local patch folder in line with the server's bundle list. CheckUpdate reads both
 * lists, deletes what the server dropped and queues what is new or changed; StartUpdate arms the
 * queue, and Update then works through it frame by frame with a set of slots. Bundles are written
 * to a staging folder and moved into place only after the queue is done, after which the new local
 * list is written. A download failure ends the phase and discards the staged files, leaving the
 * installed ones as they were. Callers learn the outcome from the callback, mDownloadFailed and
 * the error event.
 */
#include "update/AssetBundleDownLoad.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "boot/ConfigTool.h"
#include "boot/LogTool.h"
#include "common/AtomicFile.h"
#include "engine/core/Application.h"
#include "update/BundleList.h"
#include "update/PackageStamp.h"

namespace kest {
namespace fs = std::filesystem;

namespace {

double NowMs() {
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// out is assigned only on success, so after a failure the caller still has its old value and a
// message in error.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    out = text.str();
    return true;
}

} // namespace

std::string AssetBundleDownLoad::LocalRoot() {
    return engine::Application::persistentDataPath + "/patch";
}

// Minute 37 gives 7, and the result runs from 0 to 11. Used in the query of the list's address, it
// changes that address every five minutes, so a cache keyed by address does not keep answering
// with the same old list.
int AssetBundleDownLoad::MinuteBucket() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_min / 5;
}

void AssetBundleDownLoad::SendErrorCode(const std::string& error) {
    if (OnUpdateErrorEvent) {
        OnUpdateErrorEvent(error);
    }
}

// Tells listeners the speed, the amount done, the bundle count and the total. State 1 is sent
// while downloading and state 2 while the local list is written, where the amounts are list lines.
void AssetBundleDownLoad::RaiseProgress(float speed, float cur, int num, float sum, int state) {
    auto handlers = OnUpdatingEvent; // a handler may change the list
    for (auto& handler : handlers) {
        if (handler) {
            handler(speed, cur, num, sum, state);
        }
    }
}

// ---- A. comparing lists -------------------------------------------------------------------

void AssetBundleDownLoad::CheckUpdate(std::string serverPath, LoadCallBack callback) {
    // Two checks at once would fill the same lists and totals, so a running one is stopped first.
    if (mCheck.IsRunning()) {
        StopCoroutine(mCheck);
    }
    mCheck = StartCoroutine(CheckUpdateRoutine(std::move(serverPath), std::move(callback)));
}

// Takes its arguments by value because the routine is suspended during the request and must not
// refer to the caller's variables. It first clears what an earlier run left, then loads the local
// list, and only then asks the server.
engine::Routine AssetBundleDownLoad::CheckUpdateRoutine(std::string serverPath,
                                                        LoadCallBack callback) {
    mstrServerABRootPath = std::move(serverPath);
    mstrLocalABRootPath = LocalRoot();
    mfSumUpdateABSize = mfCurUpdateABSize = 0;
    miSumUpdateABNum = miCurUpdateABNum = 0;
    mIsStartUpdate = false;
    mUpdateIndex = 0;
    mCallback = nullptr;
    mDownloadFailed = false;
    strLocalVersion = strServerVersion = "0.0.0";
    mUpdateABList.clear();
    mStaged.clear();
    mdicLocalABDic.Clear();
    mdicServerABDic.Clear();
    mHaveServerList = false;
    // Aborts requests and closes files of a download that this check interrupts.
    for (auto& slot : mBundleWorkQueue) {
        FreeSlot(slot);
    }

    const std::string localList = mstrLocalABRootPath + "/" + BundleList::kFileName;
    std::error_code ec;
    if (fs::exists(localList, ec)) {
        std::string text;
        std::string error;
        // A list that cannot be read counts as an empty one: the error is logged, and every named
        // bundle on the server is then queued as new.
        if (ReadWholeFile(localList, text, error)) {
            BundleList::ParsingABList(text, strLocalVersion, mdicLocalABDic);
        } else {
            LogTool::LogError("error = " + error);
        }
    }
    // Entries whose files the user (or a cleaner) removed are fetched again; so is one
    // whose place holds a folder (a list written before installs were checked).
    std::vector<std::string> missing;
    for (const auto& e : mdicLocalABDic.entries()) {
        if (!fs::is_regular_file(mstrLocalABRootPath + "/" + e.strAsset, ec)) {
            missing.push_back(e.strAsset);
        }
    }
    // Removed in a second loop, so that the entries are not changed while they are being walked.
    for (const auto& asset : missing) {
        mdicLocalABDic.Remove(asset);
    }

    // No patch version means that no patch is in force. The bundles in the local list, the list
    // itself and the staging folder are removed, and the callback hears that there is nothing to
    // download.
    if (ConfigTool::patchVersion().empty()) {
        DeleteAndDiff(false);
        fs::remove(localList, ec);
        ClearStaging();
        if (callback) {
            callback(false, 0, 0);
        } else {
            LogTool::LogError("AssetBundleDownLoad::LoadLocalABList Callback is null!!");
        }
        co_return;
    }

    auto request = engine::WebRequest::Get(mstrServerABRootPath + "/" + BundleList::kFileName +
                                           "?p=" + std::to_string(MinuteBucket()));
    co_await request->SendWebRequest();
    // Nothing the server may have dropped is deleted until its list has arrived. On failure the
    // response code goes to the error event and the callback is not called, so a caller must
    // listen to both.
    if (request->result() != engine::WebRequestResult::Success) {
        SendErrorCode(std::to_string(request->responseCode()));
        co_return;
    }
    BundleList::ParsingABList(request->text(), strServerVersion, mdicServerABDic);
    mHaveServerList = true;
    DeleteAndDiff(true);
    if (!mUpdateABList.empty()) {
        if (callback) {
            callback(true, mfSumUpdateABSize, miSumUpdateABNum);
        }
    } else if (callback) {
        callback(false, 0, 0);
    }
}

// With a and b installed and a server list of a and c, b is deleted, c is queued and a is left
// alone if its strHasd is equal. If it differs, a is queued too, and its old file stays usable
// until the new one is moved over it. Without a server list, each named local entry is deleted and
// nothing is queued.
void AssetBundleDownLoad::DeleteAndDiff(bool haveServerList) {
    std::vector<std::string> gone;
    for (const auto& e : mdicLocalABDic.entries()) {
        if (!e.strAsset.empty() &&
            (!haveServerList || mdicServerABDic.Find(e.strAsset) == nullptr)) {
            gone.push_back(e.strAsset);
        }
    }
    for (const auto& asset : gone) {
        std::error_code ec;
        const std::string path = mstrLocalABRootPath + "/" + asset;
        // remove also returns false for a file that is already gone, so only a set error code
        // counts as a failure.
        if (fs::exists(path, ec) && !fs::remove(path, ec) && ec) {
            LogTool::LogError(ec.message(), path);
        } else {
            RemoveEmptyFolders(fs::path(path).parent_path());
        }
        mdicLocalABDic.Remove(asset);
    }
    if (!haveServerList) {
        return;
    }
    for (const auto& e : mdicServerABDic.entries()) {
        if (e.strAsset.empty()) {
            continue;
        }
        const BundleInfo* local = mdicLocalABDic.Find(e.strAsset);
        if (local != nullptr && local->strHasd == e.strHasd) {
            continue;
        }
        mUpdateABList.push_back(e);
        ++miSumUpdateABNum;
        mfSumUpdateABSize += e.fSize;
    }
}

// ---- starting and ending ------------------------------------------------------------------

void AssetBundleDownLoad::StartUpdate(LoadCallBack callback) {
    if (!mUpdateABList.empty()) {
        mUpdateIndex = 0;
        mIsStartUpdate = true;
        mDownloadFailed = false;
        mCallback = std::move(callback);
    } else if (callback) {
        callback(false, 0, 0);
    }
}

void AssetBundleDownLoad::ClearStaging() {
    std::error_code ec;
    fs::remove_all(LocalRoot() + "/" + kStagingFolder, ec);
}

// A folder bundle cannot be moved onto the folder a dropped bundle left behind, so
// folders emptied by deletions go too (never the patch root or above it).
void AssetBundleDownLoad::RemoveEmptyFolders(const fs::path& folder) const {
    // Both paths are normalized as text, so ".." parts are resolved before the comparison. From
    // <root>/a/b the walk removes b if it is empty, then a, and stops at the root.
    const fs::path root = fs::path(mstrLocalABRootPath).lexically_normal();
    std::error_code ec;
    for (fs::path dir = folder.lexically_normal(); dir != root && dir.has_relative_path();
         dir = dir.parent_path()) {
        // A folder beside the root comes out as "../other", and paths that cannot be related come
        // out empty; both end the walk.
        const auto rel = dir.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") {
            return;
        }
        // symlink_status does not follow links, so a link to a folder is left alone. The first
        // folder that still has content ends the walk, since its parents cannot be empty either.
        if (!fs::is_directory(fs::symlink_status(dir, ec)) || !fs::is_empty(dir, ec) ||
            !fs::remove(dir, ec)) {
            return;
        }
    }
}

// Moves the staged bundles over the live ones and notes in mInstalled which moves worked;
// WriteLocalList needs that set, so this must run first. One failure does not stop the rest, but
// it makes the result false. What could not be moved is deleted with the staging folder and has to
// be downloaded again.
bool AssetBundleDownLoad::CommitStaged() {
    bool ok = true;
    mInstalled.clear();
    for (const auto& info : mStaged) {
        const std::string staged = mstrLocalABRootPath + "/" + kStagingFolder + "/" + info.strAsset;
        const fs::path live = mstrLocalABRootPath + "/" + info.strAsset;
        std::error_code ec;
        fs::create_directories(live.parent_path(), ec);
        if (fs::is_directory(fs::symlink_status(live, ec))) {
            fs::remove(live, ec); // an empty folder in the way; a full one stays and fails
        }
        // Staging lies under the patch root, so this is normally a rename within one file system,
        // which replaces an old file in one step. Errors from the preparation above are not
        // examined: if it failed, the rename fails as well and sets ec.
        fs::rename(staged, live, ec);
        if (ec) {
            LogTool::LogError("AssetBundleDownLoad cannot install " + info.strAsset + ": " +
                              ec.message());
            ok = false;
        } else {
            mInstalled.insert(info.strAsset);
        }
    }
    mStaged.clear();
    ClearStaging();
    return ok;
}

// Writes the list from the server's entries, so bundles the server dropped disappear from it. If a
// was installed now, b was already current and c could not be moved, the list names a and b, and
// the next comparison queues c again. Without server entries the file is written empty.
void AssetBundleDownLoad::WriteLocalList() {
    const std::string path = mstrLocalABRootPath + "/" + BundleList::kFileName;
    std::ostringstream out;
    if (mHaveServerList && !mdicServerABDic.empty()) {
        // EndUpdate has already set strLocalVersion to the server's version, so this records the
        // new one.
        out << BundleList::VersionLine(strLocalVersion);
        const auto& entries = mdicServerABDic.entries();
        const float lines = static_cast<float>(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Only a bundle installed now, or one that was already current, is listed:
            // anything else (a failed install, a folder in the way) is fetched again.
            const BundleInfo& entry = entries[i];
            const BundleInfo* old = mdicLocalABDic.Find(entry.strAsset);
            const bool current = mInstalled.contains(entry.strAsset) ||
                                 (old != nullptr && old->strHasd == entry.strHasd);
            std::error_code ex;
            if (!current || !fs::is_regular_file(mstrLocalABRootPath + "/" + entry.strAsset, ex)) {
                continue;
            }
            out << BundleList::EntryLine(entries[i]);
            RaiseProgress(1, static_cast<float>(i), 0, lines, 2);
        }
        out << BundleList::EndLine();
    }
    std::string error;
    // Replacing the file atomically means an interrupted write does not leave half a list. The
    // package stamp is recorded only after the list has been written.
    if (!WriteFileAtomically(path, out.str(), &error)) {
        LogTool::LogError("AssetBundleDownLoad cannot write " + path + ": " + error);
        return;
    }
    if (!PackageStamp::Record(mstrLocalABRootPath, PackageStamp::Current())) {
        LogTool::LogError("AssetBundleDownLoad cannot record the package of the patch");
    }
}

// Ends a download phase. isClear is true when the queue was worked through and false after a
// failed download. The first case installs and lists the bundles before the callback runs; the
// second installs nothing. The callback gets the same arguments in both, so mDownloadFailed is
// what tells them apart, and it is set before the call.
void AssetBundleDownLoad::EndUpdate(bool isClear) {
    bool installFailed = false;
    if (isClear) {
        strLocalVersion = strServerVersion;
        if (mstrLocalABRootPath.empty()) {
            mstrLocalABRootPath = LocalRoot();
        }
        // A bundle that cannot be moved into place is a failed download: the rest is kept
        // and listed, the failure is reported and the comparison retried.
        installFailed = !CommitStaged();
        WriteLocalList();
        mInstalled.clear();
        if (installFailed) {
            mDownloadFailed = true;
        }
    }
    if (mCallback) {
        // Called through a copy, because the callback may start a new check or update, which
        // replaces mCallback while it is still running.
        auto callback = mCallback;
        callback(false, 0, 0);
    }
    if (!isClear) {
        // The progress handlers belong to this download phase; the retry brings its own.
        OnUpdatingEvent.clear();
    }
    if (installFailed) {
        LogTool::LogError("----下载失败-------");
        // Must come before RemoveUpdater, which clears the error event; afterwards nobody would
        // hear the code.
        SendErrorCode("404");
    }
    if (isClear) {
        RemoveUpdater();
    }
}

// Returns the lists, totals and handlers to their idle state. mDownloadFailed is left alone, so
// the result of the phase can still be read. The slots need no care here, because Update ends a
// phase successfully only when none is busy.
void AssetBundleDownLoad::RemoveUpdater() {
    mdicLocalABDic.Clear();
    mdicServerABDic.Clear();
    mHaveServerList = false;
    mUpdateABList.clear();
    mfSumUpdateABSize = mfCurUpdateABSize = 0;
    miSumUpdateABNum = miCurUpdateABNum = 0;
    mfUpdatedSpeed = 200;
    mIsStartUpdate = false;
    mUpdateIndex = 0;
    mCallback = nullptr;
    strLocalVersion = strServerVersion = "0.0.1";
    OnUpdateErrorEvent = nullptr;
    OnUpdatingEvent.clear();
}

// ---- C. downloading -----------------------------------------------------------------------

void AssetBundleDownLoad::FreeSlot(WWWInfo& slot) {
    if (slot.httpWebReq && !slot.httpWebReq->isDone()) {
        slot.httpWebReq->Abort();
    }
    slot.httpWebReq.reset();
    slot.stream.reset();
    if (slot.fStream) {
        std::string ignored;
        slot.fStream->Close(ignored);
        slot.fStream.reset();
    }
    slot.hasInfo = false;
    slot.currentOffset = 0;
}

// Logs first, while the request can still name its address. hasInfo stays set, and isDownError
// makes Update free the slot and end the phase.
void AssetBundleDownLoad::FailSlot(WWWInfo& slot, const std::string& text) {
    LogTool::LogError(text, slot.httpWebReq ? slot.httpWebReq->url() : slot.bInfo.strAsset);
    if (slot.fStream) {
        std::string ignored;
        slot.fStream->Close(ignored);
        slot.fStream.reset();
    }
    if (slot.httpWebReq && !slot.httpWebReq->isDone()) {
        slot.httpWebReq->Abort();
    }
    slot.httpWebReq.reset();
    isDownError = true;
}

// Ties a queue entry to a slot: clears any leftover staged file, opens a new one and sends the
// request. The file is opened first, so that bytes have somewhere to go as soon as they arrive.
void AssetBundleDownLoad::BeginDownload(WWWInfo& slot, const BundleInfo& info) {
    slot.hasInfo = true;
    slot.bInfo = info;
    slot.stagedPath = mstrLocalABRootPath + "/" + kStagingFolder + "/" + info.strAsset;
    std::error_code ec;
    if (fs::exists(slot.stagedPath, ec)) {
        if (!fs::remove(slot.stagedPath, ec) && ec) {
            LogTool::LogError(ec.message());
            SendErrorCode("202");
        }
    } else {
        // Needed only in this branch; where an old staged file existed, its folder exists too.
        fs::create_directories(fs::path(slot.stagedPath).parent_path(), ec);
    }
    slot.fStream = BundleFileSink::Create();
    std::string error;
    if (!slot.fStream->Open(slot.stagedPath, error)) {
        // The file cannot be created: a failed download like any other.
        slot.fStream.reset();
        LogTool::LogError(error, slot.stagedPath);
        // The slot now has info but no request. Update recognizes that combination and frees it.
        isDownError = true;
        return;
    }
    slot.currentOffset = 0;
    slot.startTime = NowMs();
    try {
        // The version in the query gives a bundle a new address with each patch, so a cache keyed
        // by address does not return the file of an earlier one.
        auto request = engine::WebRequest::Get(mstrServerABRootPath + "/" + info.strAsset +
                                               "?p=" + strServerVersion);
        // Keep a few reads in hand so the transfer does not wait for every frame.
        slot.stream = std::make_shared<engine::DownloadHandlerStream>(8 * kReadSize);
        request->downloadHandler = slot.stream;
        slot.httpWebReq = request;
        request->SendWebRequest();
    } catch (const std::exception& e) {
        LogTool::LogError(e.what());
        // isDownError is not set here, so the phase goes on without this bundle. It is never
        // staged, so WriteLocalList leaves it out and the next comparison queues it again.
        FreeSlot(slot);
        SendErrorCode("201");
    }
}

void AssetBundleDownLoad::FinishBundle(WWWInfo& slot) {
    std::string error;
    // Closing can still fail, for example when the last buffered bytes do not fit on the disk, so
    // the bundle counts as done only after it succeeds.
    const bool closed = slot.fStream->Close(error);
    slot.fStream.reset();
    if (!closed) {
        FailSlot(slot, error);
        return;
    }
    ++miCurUpdateABNum;
    mfCurUpdateABSize += slot.bInfo.fSize;
    slot.nowTime = NowMs();
    // The wall clock may show no progress or even step back, so the time is held to at least 1 ms,
    // which also avoids a division by zero. A size of 5000 in 100 ms gives 5000 / 100 * 0.001 =
    // 0.05.
    const double elapsed = std::max(1.0, slot.nowTime - slot.startTime);
    mfUpdatedSpeed = static_cast<float>(slot.bInfo.fSize / elapsed * 0.001);
    mStaged.push_back(slot.bInfo);
    FreeSlot(slot);
}

// Advances one transfer by at most one read, so a frame's work stays limited and the game keeps
// running. It returns while the answer or more data is awaited, writes a block when there is one,
// and judges the transfer once the stream has ended.
void AssetBundleDownLoad::ProcessSlot(WWWInfo& slot) {
    engine::WebRequest& request = *slot.httpWebReq;
    if (!request.headersReceived() && !request.isDone()) {
        return; // still waiting for the answer
    }
    if (request.headersReceived()) {
        const long status = request.responseCode();
        // Only marks the failure; Update frees the slot after this call, so what is read below
        // from such an answer is not installed.
        if (status != 200 && status != 206) {
            isDownError = true;
            LogTool::LogError("AssetBundleDownLoad.ProcessWorkList:" + std::to_string(status),
                              request.url());
        }
    }
    auto read = slot.stream->Read(mBuffer);
    if (read.bytes > 0) {
        sMaxFrameRead = std::max(sMaxFrameRead, read.bytes);
        sBytesRead += read.bytes;
        // Adds this slot's offset, from before the current block, to the size of the finished
        // bundles. Bytes in other unfinished slots are not included.
        RaiseProgress(mfUpdatedSpeed, mfCurUpdateABSize + static_cast<float>(slot.currentOffset),
                      miCurUpdateABNum, mfSumUpdateABSize, 1);
        std::string error;
        if (!slot.fStream || !slot.fStream->Write({mBuffer.data(), read.bytes}, error)) {
            FailSlot(slot, error);
            return;
        }
        slot.currentOffset += static_cast<std::int64_t>(read.bytes);
        return;
    }
    // No bytes without an end means that the data has not arrived yet, so the slot is looked at
    // again in the next frame.
    if (read.state != engine::DownloadHandlerStream::ReadState::End || isDownError) {
        return;
    }
    if (request.result() != engine::WebRequestResult::Success) {
        FailSlot(slot, request.error());
        return;
    }
    // A successful result is not enough: with 1000 bytes announced and 500 received, the bundle is
    // refused. Code 888 is sent for this, and Update sends its 404 afterwards.
    if (slot.stream->contentLength() == slot.currentOffset) {
        FinishBundle(slot);
        return;
    }
    LogTool::LogError("AssetBundleDownLoad httpResponse.ContentLength != wInfo.fStream.Length ");
    isDownError = true;
    SendErrorCode("888");
}

// Each frame fills free slots from the queue, advances the busy ones and then decides whether the
// phase failed, finished or goes on. With five bundles and, say, two slots, the first frame starts
// two, and a slot that finishes takes the third in the following frame.
void AssetBundleDownLoad::Update() {
    if (!mIsStartUpdate) {
        return;
    }
    // Both flags are worked out anew each frame: a busy slot clears the first and a failure sets
    // the second.
    isLoadComplete = true;
    isDownError = false;
    for (auto& slot : mBundleWorkQueue) {
        if (slot.httpWebReq || slot.hasInfo) {
            continue;
        }
        while (mUpdateIndex < mUpdateABList.size()) {
            // A copy keeps the entry valid even if an error handler called inside BeginDownload
            // empties the list.
            const BundleInfo info = mUpdateABList[mUpdateIndex++];
            BeginDownload(slot, info);
            break;
        }
    }
    for (auto& slot : mBundleWorkQueue) {
        if (!slot.httpWebReq) {
            if (isDownError && slot.hasInfo) {
                FreeSlot(slot);
            }
            continue;
        }
        ProcessSlot(slot);
        if (isDownError) {
            FreeSlot(slot);
        }
        // Cleared even if the slot finished just now, so success is decided in a later frame,
        // after free slots have had a chance to take another entry.
        isLoadComplete = false;
    }
    for (auto& slot : mBundleWorkQueue) {
        if (slot.hasInfo && !slot.httpWebReq && !isDownError) {
            slot.hasInfo = false; // a request that could not be made: entry forgotten
        }
    }
    // One failed bundle cancels them all. The slots are freed first, so files are closed before
    // staging is deleted. mIsStartUpdate is cleared before EndUpdate because its callback may arm
    // a new phase, which a later reset would undo.
    if (isDownError) {
        mIsStartUpdate = false;
        mUpdateIndex = 0;
        mDownloadFailed = true;
        for (auto& slot : mBundleWorkQueue) {
            FreeSlot(slot);
        }
        mStaged.clear();
        ClearStaging();
        EndUpdate(false);
        LogTool::LogError("----下载失败-------");
        SendErrorCode("404");
    } else if (isLoadComplete && mUpdateIndex >= mUpdateABList.size()) {
        mIsStartUpdate = false;
        EndUpdate(true);
    }
}

// Aborts running requests and closes their files. Staged files stay on disk; BeginDownload removes
// one that is in its way, and ClearStaging removes the rest.
void AssetBundleDownLoad::OnDestroy() {
    for (auto& slot : mBundleWorkQueue) {
        FreeSlot(slot);
    }
}

} // namespace kest
