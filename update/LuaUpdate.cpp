/*
 * Runs the script library update as one coroutine, Run, started at most once by StartUpdateAsset.
 * Run decides between the installed copy and a download, and a usable library goes on to
 * LoadInstalledLibrary. Two local files work as a pair: the library and a version file holding its
 * digest, and the copy counts as installed only when the two agree. The outcomes meet in Finish,
 * which sets the failure state, calls the stored callback and destroys the scene object.
 */
#include "update/LuaUpdate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "common/AtomicFile.h"
#include "common/DigestText.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/web/WebRequest.h"
#include "script/LuaDataManager.h"
#include "script/LuaScriptsSheet.h"
#include "update/AssetsUpdater.h"

namespace kest {
namespace fs = std::filesystem;

namespace {

// Text of blanks only becomes empty, so callers treat it like a missing digest; "AB12\r\n" becomes
// "AB12".
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// False when the file cannot be opened or reading breaks off. An empty file is a success with
// empty text, so callers still have to check the content.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !in.bad();
}

// Writes beside the target and renames into place, so a cut write never leaves a
// half-written file under the real name.

} // namespace

std::string LuaUpdate::GetDigestText(std::span<const std::uint8_t> bytes) {
    return DigestText(bytes);
}

std::string LuaUpdate::LocalVersionPath() const {
    return engine::Application::persistentDataPath + "/" + strRVL;
}

std::string LuaUpdate::LocalLibraryPath() const {
    return engine::Application::persistentDataPath + "/" + mstrGameLib;
}

std::string LuaUpdate::RemoteBase() const {
    const auto& config = AppConfig::Installed();
    // No separator is added, so the configured URL has to end in its own slash. Without an
    // installed configuration the result is just "android/Lua".
    return (config ? config->GetResUrl() : std::string()) + "android/Lua";
}

void LuaUpdate::StartUpdateAsset(std::function<void()> callback) {
    // Stored before the running check, so a second call during an update starts nothing but
    // replaces the callback that Finish will call.
    if (callback) {
        mUpdateAssetlibCallBack = std::move(callback);
    }
    if (running_ || finished_) {
        return;
    }
    running_ = true;
    StartCoroutine(Run());
}

// The URL is taken by value because the coroutine frame must own it across the wait. On failure
// the callback gets the error message in place of the content; mVarBank is handed through
// untouched.
engine::Routine LuaUpdate::StartReaderStream(std::string strUrl, OnWebRequsetCallBack oncallback,
                                             VarBankPtr mVarBank) {
    auto request = engine::WebRequest::Get(strUrl);
    co_await request->SendWebRequest();
    if (request->result() != engine::WebRequestResult::Success) {
        LogTool::LogError(strUrl, request->error());
        if (oncallback) {
            oncallback(strUrl, WebLoadState::Error, request->error(), mVarBank);
        }
        co_return;
    }
    if (oncallback) {
        oncallback(strUrl, WebLoadState::Success, request->text(), mVarBank);
    }
}

engine::Routine LuaUpdate::DownloadFile(std::string strFilePath,
                                        DownLoadCallBack downLoadCallBack) {
    auto request = engine::WebRequest::Get(strFilePath);
    co_await request->SendWebRequest();
    if (request->result() != engine::WebRequestResult::Success) {
        LogTool::LogError("DownloadFile error: " + request->error());
        if (downLoadCallBack) {
            downLoadCallBack(nullptr, false, strFilePath);
        }
        co_return;
    }
    if (downLoadCallBack) {
        // The bytes belong to the request, which this coroutine holds, so the callback has to copy
        // what it wants to keep.
        downLoadCallBack(&request->data(), true, strFilePath);
    }
}

void LuaUpdate::StartDownloadFile(const std::string& strFilePath,
                                  DownLoadCallBack downLoadCallBack) {
    StartCoroutine(DownloadFile(strFilePath, std::move(downLoadCallBack)));
}

// Calls onLoaded whether or not loading worked; a failed request or a download handler of another
// kind gives a null bundle, which the callback has to check.
engine::Routine
LuaUpdate::Execute(std::string strFilePath,
                   std::function<void(std::shared_ptr<engine::AssetBundle>)> onLoaded) {
    // A file:// URL is read in place; anything else is fetched first.
    auto request = engine::WebRequest::Get(strFilePath);
    co_await request->SendWebRequest();
    std::shared_ptr<engine::AssetBundle> bundle;
    if (request->result() == engine::WebRequestResult::Success) {
        auto* buffer = dynamic_cast<engine::DownloadHandlerBuffer*>(request->downloadHandler.get());
        if (buffer != nullptr) {
            bundle = engine::AssetBundle::LoadFromMemory(buffer->TakeData());
        }
    }
    if (onLoaded) {
        onLoaded(bundle);
    }
}

// The version file goes first: if the process stops in between, the library left behind has no
// digest and does not count as installed. A file that is already gone is no error for fs::remove,
// and a failure on one does not stop the other.
void LuaUpdate::DeleteLocalFiles() {
    for (const std::string& path : {LocalVersionPath(), LocalLibraryPath()}) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) {
            LogTool::LogError(ec.message(), path);
        }
    }
}

bool LuaUpdate::WriteVersionFile(const std::string& digest) {
    // An empty version file would read as "nothing installed", so it is never written.
    if (digest.empty()) {
        return false;
    }
    std::string error;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(digest.data()),
                                              digest.size());
    if (!WriteFileAtomically(LocalVersionPath(), bytes, &error)) {
        LogTool::LogError(error);
        return false;
    }
    return true;
}

// Hashes the whole library on each call rather than relying on the version file, so a damaged,
// missing or swapped library gives an empty result.
std::string LuaUpdate::InstalledDigest() const {
    std::string version;
    std::string library;
    if (!ReadFile(LocalVersionPath(), version) || !ReadFile(LocalLibraryPath(), library)) {
        return {};
    }
    const std::string digest = Trim(version);
    if (digest.empty() || GetDigestText({reinterpret_cast<const std::uint8_t*>(library.data()),
                                         library.size()}) != digest) {
        return {};
    }
    return digest;
}

engine::Routine LuaUpdate::Run() {
    // The switch also reads as off when the configuration could not be fetched. Only a real "off"
    // from the server may delete the installed library, so the two cases are told apart here.
    if (!ConfigTool::bRemoteLua()) {
        if (!AssetsUpdater::sServerConfigUnknown) {
            Finish(false); // the server answered: no remote library
            co_return;
        }
        // The server could not be asked: the installed library stays on disk and is used
        // when it is intact, as a later successful check would.
        oldMd5 = InstalledDigest();
        if (oldMd5.empty()) {
            LogTool::LogWarning("LuaUpdate: server configuration unknown; no intact local "
                                "library to use");
            // The second argument keeps the local files, since nothing the server said has ruled
            // them out.
            Finish(false, true);
            co_return;
        }
        ConfigTool::lusVersion = oldMd5;
        co_await LoadInstalledLibrary();
        co_return;
    }
    LogTool::Log("LuaUpdate  : lua.xml");
    WebLoadState state = WebLoadState::Init;
    std::string content;
    // The callback writes to locals by reference; this works because they live in Run's frame and
    // Run waits here until the callback has been called.
    co_await StartReaderStream(
        RemoteBase() + "/" + strRVL,
        [&](const std::string&, WebLoadState s, const std::string& text, const VarBankPtr&) {
            state = s;
            content = text;
        },
        nullptr);
    if (state != WebLoadState::Success) {
        LogTool::LogError("OnLoadServerRVLRes load error !");
        Finish(false);
        co_return;
    }
    remoteMd5 = Trim(content);
    if (remoteMd5.empty()) {
        LogTool::LogError("OnLoadServerRVLRes ParserResVersionList error !");
        Finish(false);
        co_return;
    }

    LogTool::Log(" LuaUpdate CheckRVLAssetbundle");
    std::string local;
    oldMd5 = ReadFile(LocalVersionPath(), local) ? Trim(local) : std::string();
    bool download = oldMd5.empty() || oldMd5 != remoteMd5;
    if (!download) {
        // Equal digests only show that the version file is current. The library itself is hashed
        // too, and a mismatch gives an empty digest, which leads to a fresh download.
        if (InstalledDigest() == oldMd5) {
            ConfigTool::lusVersion = oldMd5;
        } else {
            download = true;
        }
    }

    if (download) {
        LogTool::Log("StartDownLoadLuaLib");
        // From here until both writes succeed there is no installed copy, so a failed download
        // ends with script version "0" and not with the old library.
        DeleteLocalFiles();
        const std::string url = RemoteBase() + "/" + mstrGameLib;
        bool ok = false;
        std::vector<std::uint8_t> bytes;
        co_await DownloadFile(
            url, [&](const std::vector<std::uint8_t>* data, bool success, const std::string&) {
                ok = success && data != nullptr;
                if (ok) {
                    // Copied because the buffer belongs to the download request.
                    bytes = *data;
                }
            });
        if (!ok) {
            LogTool::LogError("LuaLibDownLoadComplete(webServer) :" + url);
            Finish(false);
            co_return;
        }
        // A library that does not match the announced digest is never used.
        const std::string digest = GetDigestText(bytes);
        // An exact text comparison, so the server has to announce the digest in GetDigestText's
        // form: upper case and no leading zeros, where the bytes 0A F3 read "AF3" and not "0af3".
        if (digest != remoteMd5) {
            LogTool::LogError(
                "LuaLibDownLoadComplete digest mismatch: " + digest + " != " + remoteMd5, url);
            Finish(false);
            co_return;
        }
        std::string error;
        // The library is written before its digest. A stop between the two leaves no version file,
        // so the next check downloads again instead of accepting an unconfirmed pair.
        if (!WriteFileAtomically(LocalLibraryPath(), bytes, &error) ||
            !WriteVersionFile(remoteMd5)) {
            // Holds text only from the library write; WriteVersionFile logs its own errors.
            if (!error.empty()) {
                LogTool::LogError(error);
            }
            LogTool::LogError("LibUpdater::GameLibDownLoadComplete Write Wrong!!");
            Finish(false);
            co_return;
        }
        // Set before loading; if the bundle then fails to load, Finish puts it back to "0".
        ConfigTool::lusVersion = remoteMd5;
    }
    co_await LoadInstalledLibrary();
}

engine::Routine LuaUpdate::LoadInstalledLibrary() {
    // The static bundle can outlive this object, so one left from an earlier update is released
    // before the file is loaded again.
    if (sLoadedLibrary) {
        sLoadedLibrary->Unload(false);
        sLoadedLibrary.reset();
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    const std::string path = LocalLibraryPath();
    co_await Execute("File://" + path, [&](std::shared_ptr<engine::AssetBundle> loaded) {
        bundle = std::move(loaded);
    });
    if (!bundle) {
        LogTool::Log("lua data is null", path);
        LogTool::Log("lua data is null");
        // Also deletes the local pair: a library that has the right digest but does not load would
        // otherwise be picked again on each start.
        Finish(false);
        co_return;
    }
    sLoadedLibrary = bundle;
    auto asset = bundle->LoadAsset(kSheetAsset);
    InstallSheet(std::move(asset));
    Finish(true);
}

// An asset that is null or of another type casts to null, and that null still goes to the store.
// Finding no store is only logged, and the update still finishes as a success.
void LuaUpdate::InstallSheet(std::shared_ptr<engine::Object> asset) {
    auto sheet = std::dynamic_pointer_cast<LuaScriptsSheet>(asset);
    LuaDataManager* store = GlobalManager::mLuaDataManager.get();
    if (store == nullptr) {
        store = engine::GameObject::FindObjectOfType<LuaDataManager>(true);
    }
    if (store == nullptr) {
        LogTool::LogError("LuaUpdate: no script data store for the library's sheet");
        return;
    }
    store->SetSheet(std::move(sheet));
}

void LuaUpdate::Finish(bool success, bool keepLocalFiles) {
    if (finished_) {
        return;
    }
    // Set before the callback runs, so a call back into Finish returns at once.
    finished_ = true;
    if (!success) {
        // keepLocalFiles matters only on failure; the version becomes "0" either way.
        if (!keepLocalFiles) {
            DeleteLocalFiles();
        }
        ConfigTool::lusVersion = "0";
    }
    if (mUpdateAssetlibCallBack) {
        // Moved out and cleared before the call, so the stored callback cannot run twice, even if
        // the call reaches this object again.
        auto call = std::move(mUpdateAssetlibCallBack);
        mUpdateAssetlibCallBack = nullptr;
        call();
    } else {
        LogTool::LogError("LibLoader::LibUpdaterComplete  UpdaterAssetLibCallBack is null");
    }
    // Destroyed last, after the members and the callback have been used.
    if (auto* go = gameObject()) {
        engine::Object::Destroy(go);
    }
}

} // namespace kest
