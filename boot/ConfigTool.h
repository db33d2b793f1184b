#pragma once
// Server switches, root paths and the channel number. The switches come from the
// server's configuration file (filled by the version check); before that they all read
// false and the patch version is empty.
#include <cstdint>
#include <map>
#include <string>

namespace kest {

class ConfigTool {
public:
    ConfigTool() = delete;

    // Version of the script library in use ("0" when none).
    static inline std::string lusVersion = "0";
    // URL scheme prefix for packaged files.
    static inline std::string strSuffix;
    // Root of downloaded content (the persistent data folder).
    static inline std::string strAssetBundlePath;
    // Root of packaged content.
    static inline std::string strStreamResPath;
    // From "channel_id.txt"; 0 = not given.
    static inline std::int32_t channelID = 0;
    // ID attribute -> Value attribute of the server's configuration entries.
    static inline std::map<std::string, std::string> serverDic;

    static void InitRootPath();

    // True exactly when the switch is present with the text "1".
    static bool bDebug() { return IsOn("Debug"); }
    static bool bReviewVersion() { return IsOn("ReviewVersion"); }
    static bool bRemoteLua() { return IsOn("RemoteLua"); }
    static bool bPrintLog() { return IsOn("PrintLog"); }
    // The "Patch" entry, or empty.
    static std::string patchVersion();

    // channelID when set, else the selected environment row's channelId (0 without config).
    static std::int32_t GetChannelID();

    // Platform flags of the running form (engine::Application::platform / isEditor).
    static bool bEditor();
    static bool bAndroid();
    static bool bIPhone();
    static bool bWin();

private:
    static bool IsOn(const std::string& key);
};

} // namespace kest
