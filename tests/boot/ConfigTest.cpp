/*
 * Checks the startup configuration: which locale, web address, channel and root path the program
 * ends up with, and how text tables and JSON fields are read. The code under test keeps its state
 * in process-wide statics, so the fixture clears them before each test and puts the saved ones
 * back afterwards. Preferences go to a temporary folder, and tests drop the in-memory copy with
 * Unload when they want to see what reached the file. A log listener collects messages as level
 * and text, which Logged then searches.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/DefineConst.h"
#include "boot/LogTool.h"
#include "boot/Strings.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart. Tests within one process share
        // this path, so leftovers are removed before the folder is created.
        dir_ = fs::temp_directory_path() / ("kest-config-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The old path has to be saved before the next line replaces it, because TearDown restores
        // from this copy.
        savedPersistent_ = engine::Application::persistentDataPath;
        engine::Application::persistentDataPath = dir_.string();
        engine::PlayerPrefs::Unload();
        ConfigTool::serverDic.clear();
        ConfigTool::channelID = 0;
        AppConfig::Uninstall();
        previous_ = LogTool::callback;
        // LogTool drops an error equal to the last one it logged. Without this reset, an error
        // logged by an earlier test could be missing from lines_.
        LogTool::sstrLastFileLog.clear();
        // The listener holds a pointer to this fixture, so it must be taken out again before the
        // fixture is destroyed.
        LogTool::callback = [this](const std::string& m, int level) {
            lines_.push_back({level, m});
        };
    }
    void TearDown() override {
        LogTool::callback = previous_;
        AppConfig::Uninstall();
        ConfigTool::serverDic.clear();
        ConfigTool::channelID = 0;
        // Preferences loaded from the temporary folder are dropped here so that the next user does
        // not see this test's values.
        engine::PlayerPrefs::Unload();
        engine::Application::persistentDataPath = savedPersistent_;
        fs::remove_all(dir_);
    }
    // Both the level and the whole text must match. Order and repetition are ignored, so a pass
    // means the line came at least once.
    bool Logged(int level, const std::string& text) const {
        for (const auto& [l, t] : lines_) {
            if (l == level && t == text) {
                return true;
            }
        }
        return false;
    }
    static std::string PrefsFile() { return engine::PlayerPrefs::FilePath(); }

    fs::path dir_;
    std::string savedPersistent_;
    LogTool::Listener previous_;
    // Level first, then text, which is the reverse of the listener's argument order.
    std::vector<std::pair<int, std::string>> lines_;
};

TEST_F(ConfigTest, DefaultsOfANewConfiguration) {
    AppConfig config;
    EXPECT_EQ(config.DefaultLocale, "cn");
    EXPECT_EQ(config.SupportedLocales, (std::vector<std::string>{"cn", "en", "jp"}));
    EXPECT_EQ(config.StartupFPS, 60);
    EXPECT_FALSE(config.SDK);
    EXPECT_EQ(config.curSelectWeb, WebType::DEV);
    EXPECT_EQ(config.NetRc4Key, "4D2B7F10-6A3E-4C95-B8D1-27E0F5A9C3B6");
    EXPECT_EQ(config.NetRc4Key.size(), 36u);
    EXPECT_EQ(std::string(AppConfig::APP_CONFIG_NAME), "appconfig");
    // The lookup uses the plain type name without its namespace, so renaming or no longer
    // registering one of these types breaks this check.
    EXPECT_NE(engine::TypeRegistry::Find("AppConfig"), nullptr);
    EXPECT_NE(engine::TypeRegistry::Find("WebUrlConfig"), nullptr);
    EXPECT_NE(engine::TypeRegistry::Find("Strings"), nullptr);
    EXPECT_EQ(DefineConst::Net_ReceiveFromCPP_v2, 1001);
    EXPECT_EQ(DefineConst::Event_Pay_Fail, 2008);
}

TEST_F(ConfigTest, StoredSupportedLocaleIsKeptAndNotRewritten) {
    engine::PlayerPrefs::SetString(AppConfig::LOCALE_PREFS_KEY, "en");
    ASSERT_TRUE(engine::PlayerPrefs::Save());
    // Dropping the in-memory copy after saving makes SetupCurrentLocale read the value back from
    // the file.
    engine::PlayerPrefs::Unload();
    const auto before = fs::last_write_time(PrefsFile());
    // Ageing the file by an hour makes a rewrite visible: a fresh write would carry the current
    // time, however coarse the file system's clock is.
    fs::last_write_time(PrefsFile(), before - std::chrono::hours(1));
    const auto aged = fs::last_write_time(PrefsFile());

    AppConfig config;
    config.SetupCurrentLocale("cn");
    EXPECT_EQ(config.Locale(), "en");
    EXPECT_EQ(fs::last_write_time(PrefsFile()), aged);
}

TEST_F(ConfigTest, UnsupportedStoredLocaleFallsBackAndIsWritten) {
    // "kr" is not among the default supported locales cn, en and jp, so this stored choice cannot
    // be kept.
    engine::PlayerPrefs::SetString(AppConfig::LOCALE_PREFS_KEY, "kr");
    AppConfig config;
    // The argument is a device language, not a locale. "cn" maps to an empty string, so the result
    // has to come from DefaultLocale.
    config.SetupCurrentLocale("cn");
    EXPECT_EQ(config.Locale(), "cn"); // DefaultLocale
    // Without this, the read below could be answered from memory and would not prove that the new
    // choice was written.
    engine::PlayerPrefs::Unload();
    EXPECT_EQ(engine::PlayerPrefs::GetString(AppConfig::LOCALE_PREFS_KEY), "cn");

    // A device language that maps to a supported locale wins over the default.
    engine::PlayerPrefs::DeleteKey(AppConfig::LOCALE_PREFS_KEY);
    // The stored key had to be deleted first, because a supported stored locale would win over the
    // device language.
    config.SetupCurrentLocale("ja-JP");
    EXPECT_EQ(config.Locale(), "jp");
}

TEST_F(ConfigTest, DeviceLanguageToLocale) {
    // Chinese splits by region or script into cn and tw. Locales such as kr are returned although
    // a default configuration does not support them, so filtering happens elsewhere. Unmapped
    // languages, and locale codes passed in place of a language, give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"zh-CN", "cn"}, {"zh-Hans-CN", "cn"}, {"zh-CHS", "cn"}, {"zh-TW", "tw"},
        {"zh-HK", "tw"}, {"en-US", "en"},      {"ja-JP", "jp"},  {"ko-KR", "kr"},
        {"fr-FR", "fr"}, {"de-DE", "de"},      {"vi-VN", "vn"},  {"th-TH", "th"},
        {"pt-BR", ""},   {"cn", ""},           {"en", ""},       {"", ""},
    };
    for (const auto& [lang, locale] : cases) {
        EXPECT_EQ(AppConfig::DeviceLanguageToLocale(lang), locale) << lang;
    }
}

TEST_F(ConfigTest, EnvironmentTableFirstMatchingRowWins) {
    AppConfig config;
    config.curSelectWeb = WebType::OutTest;
    // In each row the type comes first, and the last four values are what GetCurWeb1, GetCurWeb2,
    // GetResUrl and GetChannelID return. Two rows share OutTest, so getting "a1" and 4 instead of
    // "b1" and 5 shows that the search stops at the first match.
    config.WebUrl = {{WebType::DEV, "d", "dev1", "dev2", "devres/", 1},
                     {WebType::OutTest, "a", "a1", "a2", "ares/", 4},
                     {WebType::OutTest, "b", "b1", "b2", "bres/", 5}};
    EXPECT_EQ(config.GetCurWeb1(), "a1");
    EXPECT_EQ(config.GetCurWeb2(), "a2");
    EXPECT_EQ(config.GetResUrl(), "ares/");
    EXPECT_EQ(config.GetChannelID(), 4);
    EXPECT_TRUE(Logged(0, "WebUrl is select : |OutTest"));

    // The table has rows but none for OUT, so the lookups give an empty string and 0.
    config.curSelectWeb = WebType::OUT;
    EXPECT_EQ(config.GetCurWeb1(), "");
    EXPECT_EQ(config.GetChannelID(), 0);

    config.WebUrl.clear();
    EXPECT_EQ(config.GetCurWeb1(), "");
    // An empty table is reported at level 2, with a different message for each of these two
    // lookups.
    EXPECT_TRUE(Logged(2, "WebUrl is null"));
    EXPECT_EQ(config.GetResUrl(), "");
    EXPECT_TRUE(Logged(2, "GetResUrl is null"));
    EXPECT_EQ(config.GetChannelID(), 0);
}

TEST_F(ConfigTest, ServerSwitchesAreOnlyTheTextOne) {
    EXPECT_FALSE(ConfigTool::bPrintLog());
    EXPECT_EQ(ConfigTool::patchVersion(), "");
    // Just the exact text "1" switches something on. "true", "01" and "1 " with its trailing space
    // stay off, so the value is neither trimmed nor read as a number.
    ConfigTool::serverDic = {{"PrintLog", "true"},
                             {"Debug", "1"},
                             {"RemoteLua", "01"},
                             {"ReviewVersion", "1 "},
                             {"Patch", "105"}};
    EXPECT_FALSE(ConfigTool::bPrintLog());
    EXPECT_TRUE(ConfigTool::bDebug());
    EXPECT_FALSE(ConfigTool::bRemoteLua());
    EXPECT_FALSE(ConfigTool::bReviewVersion());
    EXPECT_EQ(ConfigTool::patchVersion(), "105");
}

TEST_F(ConfigTest, ChannelFallsBackToTheSelectedRow) {
    auto config = std::make_shared<AppConfig>();
    config->WebUrl = {{WebType::DEV, "", "", "", "", 12}};
    AppConfig::Install(config);
    // A channelID of 0 counts as not set, so the answer comes from the installed configuration.
    // Its default selection is DEV, whose row holds 12. The 7 set next wins over that row.
    EXPECT_EQ(ConfigTool::GetChannelID(), 12);
    ConfigTool::channelID = 7;
    EXPECT_EQ(ConfigTool::GetChannelID(), 7);
}

TEST_F(ConfigTest, RootPathsPerForm) {
    // The fixture does not save these three values, so the test does it itself. The checks below
    // are EXPECT, which lets the restoring lines at the end run even after a failed check.
    const auto platform = engine::Application::platform;
    const auto data = engine::Application::dataPath;
    const auto archive = engine::Application::archivePath;
    engine::Application::dataPath = "/app/data";
    engine::Application::archivePath = "/app/base.apk";

    engine::Application::platform = engine::RuntimePlatform::LinuxPlayer;
    ConfigTool::InitRootPath();
    EXPECT_EQ(ConfigTool::strSuffix, "File://");
    EXPECT_EQ(ConfigTool::strStreamResPath, "/app/data/StreamingAssets");
    EXPECT_EQ(ConfigTool::strAssetBundlePath, dir_.string());

    // On Android the resources sit inside the package, so the path is built from archivePath plus
    // "!/assets" instead of from dataPath.
    engine::Application::platform = engine::RuntimePlatform::Android;
    ConfigTool::InitRootPath();
    EXPECT_EQ(ConfigTool::strSuffix, "jar:File://");
    EXPECT_EQ(ConfigTool::strStreamResPath, "/app/base.apk!/assets");
    EXPECT_TRUE(ConfigTool::bAndroid());
    EXPECT_TRUE(Logged(0, "InitRootPath: |/app/base.apk!/assets"));

    engine::Application::platform = platform;
    engine::Application::dataPath = data;
    engine::Application::archivePath = archive;
}

TEST_F(ConfigTest, StringsTableMapsPairsAndReturnsUnknownKeys) {
    Strings table;
    EXPECT_EQ(table.Get("a"), "a");
    // Keys and values are paired by position. The third key has no partner, so it is treated like
    // an unknown key and returned as it is.
    table.UpdateData({"a", "b", "c"}, {"A", "B"});
    EXPECT_EQ(table.Get("a"), "A");
    EXPECT_EQ(table.Get("b"), "B");
    EXPECT_EQ(table.Get("c"), "c"); // no value for it
    EXPECT_EQ(table.Get("zz"), "zz");
}

TEST_F(ConfigTest, ConfigurationFieldsFromJson) {
    AppConfig config;
    std::string error;
    const auto fields = boost::json::parse(R"({"WebUrl": [{"type": "Bogus"}]})").as_object();
    EXPECT_FALSE(AppConfig::FromFields(fields, config, &error));
    // The error text must name the row and field, here the type in row 0, so that a bad entry can
    // be found in a long table.
    EXPECT_NE(error.find("WebUrl[0].type"), std::string::npos) << error;
    // An enum may be given as a number, here 6 for VersionCheck, and an unknown field is ignored.
    // The list from JSON replaces the default locales and is not added to them.
    const auto good =
        boost::json::parse(R"({"SupportedLocales": ["kr"], "curSelectWeb": 6, "unknown": 1})")
            .as_object();
    EXPECT_TRUE(AppConfig::FromFields(good, config, &error));
    EXPECT_EQ(config.curSelectWeb, WebType::VersionCheck);
    EXPECT_EQ(config.SupportedLocales, std::vector<std::string>{"kr"});
    AppConfig round;
    // What ToFields writes must be accepted by FromFields, so a change to one side needs the same
    // change in the other.
    EXPECT_TRUE(AppConfig::FromFields(config.ToFields(), round, &error));
    EXPECT_EQ(round.SupportedLocales, config.SupportedLocales);
    EXPECT_EQ(round.NetRc4Key, config.NetRc4Key);
}

} // namespace
} // namespace kest
