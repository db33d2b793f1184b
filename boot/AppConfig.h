#pragma once
// The configuration built into the app: the data asset "appconfig" of the built-in
// resources (type "AppConfig"). Initialize installs a private copy once; the locale is
// chosen from the preferences, the device language and the supported list.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "boot/WebUrlConfig.h"
#include "engine/assets/DataAsset.h"
#include "engine/core/TypeRegistry.h"
#include "net/Crypto.h"

namespace kest {

class AppConfig : public engine::ScriptableObject {
public:
    static constexpr std::string_view kTypeName = "AppConfig";
    static constexpr const char* APP_CONFIG_NAME = "appconfig";
    static constexpr const char* LOCALE_PREFS_KEY = "Kest.AppConfig.CurrentLocale";
    // The game server connection's stream cipher key text (default of NetRc4Key).
    static constexpr std::string_view kDefaultNetRc4Key = Crypto::RC4_KEY;

    std::string_view TypeName() const override { return kTypeName; }

    std::string version;
    std::string AppId;
    std::string AppKey;
    std::string CchId;
    std::string FilterUrl;
    std::string DefaultLocale = "cn";
    std::vector<std::string> SupportedLocales = {"cn", "en", "jp"};
    std::int32_t StartupFPS = 60;
    bool SDK = false;
    WebType curSelectWeb = WebType::DEV;
    std::vector<WebUrlConfig> WebUrl;
    // The RC4 key of the game server connection.
    std::string NetRc4Key{kDefaultNetRc4Key};

    // Loads Resources "appconfig" and installs a private copy (once); picks the locale.
    // False when there is no configuration asset: start-up cannot go on then.
    static bool Initialize();
    // The installed copy (what GlobalManager.mAppConfig refers to), or null.
    static const std::shared_ptr<AppConfig>& Installed();
    static void Install(std::shared_ptr<AppConfig> config);
    // Forgets the installed copy (tests, restart).
    static void Uninstall();

    const std::string& Locale() const { return currentLocale; }
    void SetupCurrentLocale(const std::string& deviceLanguage);
    static std::string DeviceLanguageToLocale(std::string_view lang);

    std::string GetCurWeb1() const;
    std::string GetCurWeb2() const;
    std::string GetResUrl() const;
    std::int32_t GetChannelID() const;

    // A new instance with the same data (the locale is not copied).
    std::shared_ptr<AppConfig> Clone() const;

    // Fills a config from a data asset's fields; false and an error text when a field
    // has the wrong kind. Unknown fields are ignored.
    static bool FromFields(const boost::json::object& fields, AppConfig& out, std::string* error);
    boost::json::object ToFields() const;

    // Registers the data asset factory (done at start-up; idempotent).
    static void RegisterAssetType();

private:
    const WebUrlConfig* FindSelected() const;
    std::string currentLocale;
};

KEST_TYPE(AppConfig, (engine::ScriptableObject),
          (version, AppId, AppKey, CchId, FilterUrl, DefaultLocale, SupportedLocales, StartupFPS,
           SDK, curSelectWeb, WebUrl, NetRc4Key))

} // namespace kest
