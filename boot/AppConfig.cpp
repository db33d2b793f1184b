/*
 * Turns a built-in data asset into the one configuration object the program shares, and answers
 * questions about locale and web addresses from it. A registered factory builds the object from
 * JSON fields; Initialize loads it, clones it, puts the clone in a process-wide slot and settles
 * its locale. The factory must be registered before the load, which is why Initialize registers it
 * again. The address getters work on the row of WebUrl whose type equals curSelectWeb.
 */
#include "boot/AppConfig.h"

#include <algorithm>

#include "boot/LogTool.h"
#include "boot/RecordJson.h"
#include "engine/assets/Resources.h"
#include "engine/core/PlayerPrefs.h"

namespace kest {
namespace {

// A function-local static is constructed on first use, so the slot is ready whatever order static
// initialisers run in.
std::shared_ptr<AppConfig>& InstalledSlot() {
    static std::shared_ptr<AppConfig> installed;
    return installed;
}

// Registration at static initialisation, and again from Initialize for programs whose
// linker dropped this object file's initialisers.
const bool kRegistered = (AppConfig::RegisterAssetType(), true);

} // namespace

void AppConfig::RegisterAssetType() {
    engine::DataAsset::RegisterFactory(std::string(kTypeName),
                                       [](const std::string& name,
                                          const boost::json::object& fields,
                                          std::string* error) -> std::shared_ptr<engine::Object> {
                                           auto config = std::make_shared<AppConfig>();
                                           config->set_name(name);
                                           std::string why;
                                           // A field of the wrong kind makes the factory return
                                           // null, and the partly filled object is dropped here.
                                           // The caller may pass a null error pointer, hence the
                                           // local text.
                                           if (!FromFields(fields, *config, &why)) {
                                               if (error != nullptr) {
                                                   *error = why;
                                               }
                                               return nullptr;
                                           }
                                           return config;
                                       });
}

bool AppConfig::FromFields(const boost::json::object& fields, AppConfig& out, std::string* error) {
    std::string why;
    if (!recordjson::ReadMembers(fields, out, why, "")) {
        if (error != nullptr) {
            *error = "AppConfig " + why;
        }
        return false;
    }
    return true;
}

boost::json::object AppConfig::ToFields() const {
    return recordjson::Write(*this).as_object();
}

// The name is set separately from the registered members. currentLocale is not among those
// members, so the copy starts with an empty locale until SetupCurrentLocale runs on it.
std::shared_ptr<AppConfig> AppConfig::Clone() const {
    auto copy = std::make_shared<AppConfig>();
    copy->set_name(name());
    recordjson::CopyMembers(*this, *copy);
    return copy;
}

const std::shared_ptr<AppConfig>& AppConfig::Installed() {
    return InstalledSlot();
}

// Replaces whatever is in the slot and does not choose a locale. A later Initialize sees a filled
// slot and returns true without loading.
void AppConfig::Install(std::shared_ptr<AppConfig> config) {
    InstalledSlot() = std::move(config);
}

void AppConfig::Uninstall() {
    InstalledSlot().reset();
}

bool AppConfig::Initialize() {
    (void)kRegistered;
    if (InstalledSlot()) {
        return true;
    }
    RegisterAssetType();
    auto asset = engine::Resources::Load<AppConfig>(APP_CONFIG_NAME);
    if (!asset) {
        LogTool::LogError(std::string_view("[AppConfig] Initialize error  "));
        return false;
    }
    // A copy, so changes at run time never touch the loaded asset.
    auto config = asset->Clone();
    InstalledSlot() = config;
    // "cn" matches no prefix in DeviceLanguageToLocale, so when no supported locale is saved the
    // choice falls to DefaultLocale.
    config->SetupCurrentLocale("cn");
    LogTool::Log("[AppConfig] Locale : " + config->Locale());
    return true;
}

// Tries the saved locale, then the device language, then DefaultLocale, which is not checked
// against the supported list. With the default lists and nothing saved, "ko-KR" gives "kr", which
// is unsupported, so "cn" is taken and saved.
void AppConfig::SetupCurrentLocale(const std::string& deviceLanguage) {
    auto supported = [this](const std::string& locale) {
        return std::find(SupportedLocales.begin(), SupportedLocales.end(), locale) !=
               SupportedLocales.end();
    };
    currentLocale = engine::PlayerPrefs::GetString(LOCALE_PREFS_KEY, "");
    if (supported(currentLocale)) {
        return;
    }
    currentLocale = DeviceLanguageToLocale(deviceLanguage);
    if (!supported(currentLocale)) {
        currentLocale = DefaultLocale;
    }
    // Saving the result means the next start finds it at the first check, as long as it is still
    // supported.
    engine::PlayerPrefs::SetString(LOCALE_PREFS_KEY, currentLocale);
    engine::PlayerPrefs::Save();
}

// Matching is case-sensitive and the hyphen is part of the prefix: "en-US" gives "en", while a
// bare "en" gives an empty string.
std::string AppConfig::DeviceLanguageToLocale(std::string_view lang) {
    // Chinese is handled ahead of the table because one language leads to two locales:
    // "zh-Hans-SG" gives "cn", "zh-HK" gives "tw".
    if (lang.starts_with("zh-")) {
        if (lang.starts_with("zh-CN") || lang.starts_with("zh-Hans") ||
            lang.starts_with("zh-CHS")) {
            return "cn";
        }
        return "tw";
    }
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"en-", "en"}, {"ja-", "jp"}, {"ko-", "kr"}, {"fr-", "fr"},
        {"de-", "de"}, {"vi-", "vn"}, {"th-", "th"},
    };
    for (const auto& [prefix, locale] : kTable) {
        if (lang.starts_with(prefix)) {
            return std::string(locale);
        }
    }
    return {};
}

// The first row of the selected type wins if there are duplicates. The pointer refers into WebUrl,
// so it must not be kept across a change to that vector.
const WebUrlConfig* AppConfig::FindSelected() const {
    for (const auto& row : WebUrl) {
        if (row.type == curSelectWeb) {
            return &row;
        }
    }
    return nullptr;
}

// An empty list is logged as an error, but a list without the selected type gives an empty string
// with no error logged.
std::string AppConfig::GetCurWeb1() const {
    if (WebUrl.empty()) {
        LogTool::LogError(std::string_view("WebUrl is null"));
        return {};
    }
    LogTool::Log(std::string_view("WebUrl is select : "), WebTypeName(curSelectWeb));
    const WebUrlConfig* row = FindSelected();
    return row != nullptr ? row->WebUrl1 : std::string();
}

std::string AppConfig::GetCurWeb2() const {
    if (WebUrl.empty()) {
        LogTool::LogError(std::string_view("WebUrl is null"));
        return {};
    }
    LogTool::Log(std::string_view("WebUrl is select : "), WebTypeName(curSelectWeb));
    const WebUrlConfig* row = FindSelected();
    return row != nullptr ? row->WebUrl2 : std::string();
}

std::string AppConfig::GetResUrl() const {
    if (WebUrl.empty()) {
        LogTool::LogError(std::string_view("GetResUrl is null"));
        return {};
    }
    const WebUrlConfig* row = FindSelected();
    return row != nullptr ? row->ResUrl : std::string();
}

// 0 is returned both for an empty list and for a missing row, so a caller cannot tell these from a
// row whose channelId is 0.
std::int32_t AppConfig::GetChannelID() const {
    if (WebUrl.empty()) {
        LogTool::LogError(std::string_view("GetResUrl is null"));
        return 0;
    }
    const WebUrlConfig* row = FindSelected();
    return row != nullptr ? row->channelId : 0;
}

} // namespace kest
