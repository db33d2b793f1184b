/*
 * Answers queries about switches, channel and platform from static state and the engine's
 * Application values. Switches and the patch version are looked up in serverDic at each call, so a
 * change to the map shows at once. InitRootPath must run before the path strings are read, as they
 * start empty.
 */
#include "boot/ConfigTool.h"

#include "boot/AppConfig.h"
#include "boot/LogTool.h"
#include "engine/core/Application.h"

namespace kest {

bool ConfigTool::IsOn(const std::string& key) {
    auto it = serverDic.find(key);
    return it != serverDic.end() && it->second == "1";
}

std::string ConfigTool::patchVersion() {
    auto it = serverDic.find("Patch");
    return it != serverDic.end() ? it->second : std::string();
}

std::int32_t ConfigTool::GetChannelID() {
    // A channelID of 7 is returned without reading the config; 0 counts as unset and falls through
    // to it.
    if (channelID != 0) {
        return channelID;
    }
    const auto& config = AppConfig::Installed();
    return config ? config->GetChannelID() : 0;
}

void ConfigTool::InitRootPath() {
    using engine::Application;
    strSuffix = "File://";
    strAssetBundlePath = Application::persistentDataPath;
    strStreamResPath = Application::dataPath + "/StreamingAssets";
    // Packaged files sit inside the archive on Android, hence the jar scheme and "!/assets".
    if (bAndroid()) {
        strSuffix = "jar:File://";
        strStreamResPath = Application::archivePath + "!/assets";
        strAssetBundlePath = Application::persistentDataPath;
    }
    LogTool::Log(std::string_view("InitRootPath: "), strStreamResPath);
}

bool ConfigTool::bEditor() {
    return engine::Application::isEditor;
}

bool ConfigTool::bAndroid() {
    return engine::Application::platform == engine::RuntimePlatform::Android;
}

bool ConfigTool::bIPhone() {
    return engine::Application::platform == engine::RuntimePlatform::IPhonePlayer;
}

bool ConfigTool::bWin() {
    return engine::Application::platform == engine::RuntimePlatform::WindowsEditor;
}

} // namespace kest
