#pragma once
// The script library update: when the server switch "RemoteLua" is on, compares the
// library digest the server announces with the installed copy, downloads the library
// when needed (checking its digest before it is used), loads its script sheet into the
// script data store, and then always continues start-up exactly once. Lives on the
// scene object "UPDATE_LUA".
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boot/MainStages.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "update/WebLoadState.h"

namespace kest {

class LuaUpdate : public engine::Behaviour, public ILuaUpdateStage {
public:
    static constexpr const char* kSceneObjectName = "UPDATE_LUA";
    static constexpr const char* mstrGameLib = "lualib.unity3d";
    static constexpr const char* strRVL = "LuaVersion.txt";
    static constexpr const char* kSheetAsset = "Lualib";

    std::function<void()> mUpdateAssetlibCallBack;
    std::string oldMd5;
    std::string remoteMd5;

    void StartUpdateAsset(std::function<void()> callback) override;

    engine::Routine StartReaderStream(std::string strUrl, OnWebRequsetCallBack oncallback,
                                      VarBankPtr mVarBank);
    using DownLoadCallBack = std::function<void(const std::vector<std::uint8_t>* data,
                                                bool bSuccess, const std::string& strUrl)>;
    engine::Routine DownloadFile(std::string strFilePath, DownLoadCallBack downLoadCallBack);
    void StartDownloadFile(const std::string& strFilePath, DownLoadCallBack downLoadCallBack);
    engine::Routine Execute(std::string strFilePath,
                            std::function<void(std::shared_ptr<engine::AssetBundle>)> onLoaded);

    // The digest text: each MD5 byte in upper-case hex without a leading zero.
    static std::string GetDigestText(std::span<const std::uint8_t> bytes);

    // The library bundle stays loaded for the process.
    static inline std::shared_ptr<engine::AssetBundle> sLoadedLibrary;

    bool finished() const { return finished_; }

private:
    engine::Routine Run();
    std::string LocalVersionPath() const;
    std::string LocalLibraryPath() const;
    std::string RemoteBase() const;
    void DeleteLocalFiles();
    bool WriteVersionFile(const std::string& digest);
    // The local version file's digest when the local library matches it, else empty.
    std::string InstalledDigest() const;
    // Loads the local library and installs its sheet, then finishes.
    engine::Routine LoadInstalledLibrary();
    void Finish(bool success, bool keepLocalFiles = false);
    // The script data store (GlobalManager's, else the scene's) takes the asset when it
    // is a script sheet, else null.
    static void InstallSheet(std::shared_ptr<engine::Object> asset);

    bool finished_ = false;
    bool running_ = false;
};

KEST_TYPE(LuaUpdate, (engine::Behaviour), ())

} // namespace kest
