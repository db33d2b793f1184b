#pragma once
// The legacy loader manager: caches one loader per normalised asset path of the built-in
// resources. Start-up creates one (GlobalManager.mResMgr); the newest live one is Main().
#include <map>
#include <memory>
#include <string>

#include "resources/AssetLoader.h"

namespace kest {

class ResMgr {
public:
    ResMgr();
    ~ResMgr();
    ResMgr(const ResMgr&) = delete;
    ResMgr& operator=(const ResMgr&) = delete;

    static ResMgr* Main();

    void Init() {}
    // Loads through the path's loader; returns the loader's path. param may be a JSON
    // object whose "specifytype" names the asset type.
    std::string LoadAsset(const std::string& respath, bool needCheck, const std::string& param);
    AssetLoader* GetAssetLoader(const std::string& assetPath) const;
    AssetLoader* CreateAssetLoader(const std::string& assetPath, const std::string& param);
    bool UnLoadAsset(const std::string&, bool, const std::string&) { return true; }

    // "Assets/Resources/x/y.ext" -> "x/y"; any other path unchanged.
    static std::string toRelatePath(const std::string& full_path);

    std::map<std::string, std::unique_ptr<AssetLoader>> assetloaders;
};

} // namespace kest
