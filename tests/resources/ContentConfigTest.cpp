// The configuration asset and the strings table, packed from JSON and loaded the way
// start-up loads them.
#include <gtest/gtest.h>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/Strings.h"
#include "tests/resources/ResourceFixture.h"

namespace kest {
namespace {

using namespace kest::testing;

constexpr const char* kConfig = R"({"type": "AppConfig", "fields": {
    "version": "1.2.3", "DefaultLocale": "en", "SupportedLocales": ["en", "cn"],
    "StartupFPS": 30, "SDK": true, "curSelectWeb": "OUT", "NetRc4Key": "key-from-config",
    "WebUrl": [
        {"type": 1, "Dec": "dev", "WebUrl1": "http://dev/1", "ResUrl": "http://dev/res/", "channelId": 3},
        {"type": "OUT", "Dec": "live", "WebUrl1": "http://out/1", "WebUrl2": "http://out/2",
         "ResUrl": "http://out/res/", "channelId": 9}
    ]}})";

// The installed configuration and the strings table live in static state that outlasts a test.
// Both are dropped before and after each test, because a leftover configuration would make the
// next Initialize return without loading. The base fixture is set up first and torn down last, so
// the clean-up runs while it is still in place.
class ContentConfigTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AppConfig::Uninstall();
        Strings::Forget();
    }
    void TearDown() override {
        AppConfig::Uninstall();
        Strings::Forget();
        EngineTest::TearDown();
    }
    LogCapture log_;
};

TEST_F(ContentConfigTest, InitializeInstallsACopyOfThePackedConfiguration) {
    // The asset path loses its "resources/" folder and extension when loaded:
    // resources/appconfig.asset is asked for as "appconfig" further down.
    const fs::path out = Pack(temp_, "cfg", {{"resources/appconfig.asset", kConfig}});
    engine::Resources::SetBuiltinBundle((out / "resources.bundle").string());

    ASSERT_TRUE(AppConfig::Initialize());
    const auto& config = AppConfig::Installed();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->version, "1.2.3");
    EXPECT_EQ(config->StartupFPS, 30);
    EXPECT_TRUE(config->SDK);
    EXPECT_EQ(config->curSelectWeb, WebType::OUT);
    EXPECT_EQ(config->NetRc4Key, "key-from-config");
    ASSERT_EQ(config->WebUrl.size(), 2u);
    EXPECT_EQ(config->WebUrl[0].type, WebType::DEV);
    EXPECT_EQ(config->GetCurWeb2(), "http://out/2");
    EXPECT_EQ(config->GetResUrl(), "http://out/res/");
    EXPECT_EQ(config->GetChannelID(), 9);
    // First run: the device language "cn" maps to nothing, so the default is taken and stored.
    EXPECT_EQ(config->Locale(), "en");
    EXPECT_EQ(engine::PlayerPrefs::GetString(AppConfig::LOCALE_PREFS_KEY), "en");
    EXPECT_EQ(log_.Count("[AppConfig] Locale : en", 0), 1);

    // The installed copy is not the asset: changing it leaves the asset as it was.
    config->StartupFPS = 5;
    EXPECT_EQ(engine::Resources::Load<AppConfig>("appconfig")->StartupFPS, 30);
    // Had this call loaded again, StartupFPS would be back at the packed 30 instead of the 5 set
    // above.
    EXPECT_TRUE(AppConfig::Initialize()); // once only
    EXPECT_EQ(AppConfig::Installed()->StartupFPS, 5);
}

TEST_F(ContentConfigTest, MissingOrBadConfigurationIsReported) {
    // The bundle exists and can be mounted but holds no appconfig, so the failure comes from the
    // missing asset and not from a missing bundle.
    const fs::path out = Pack(temp_, "none", {{"resources/other.txt", "x"}});
    engine::Resources::SetBuiltinBundle((out / "resources.bundle").string());
    EXPECT_FALSE(AppConfig::Initialize());
    EXPECT_EQ(log_.Count("[AppConfig] Initialize error  ", 2), 1);
    EXPECT_EQ(AppConfig::Installed(), nullptr);
    // With nothing installed the channel id falls back to 0 instead of failing.
    EXPECT_EQ(ConfigTool::GetChannelID(), 0);

    const fs::path bad = Pack(temp_, "bad",
                              {{"resources/appconfig.asset",
                                R"({"type": "AppConfig", "fields": {"StartupFPS": "fast"}})"}});
    // "fast" is no number for StartupFPS. One unreadable field makes the whole Initialize fail;
    // the field is not quietly left at a default.
    engine::Resources::SetBuiltinBundle((bad / "resources.bundle").string());
    EXPECT_FALSE(AppConfig::Initialize());
}

TEST_F(ContentConfigTest, StringsLoadThroughTheResourceManager) {
    const fs::path out = Pack(
        temp_, "strings",
        {{Strings::ASSET_PATH,
          R"({"type": "Strings", "fields": {"Keys": ["hi", "bye", "hi"], "Values": ["Hello", "Bye", "Again"]}})"}});
    engine::Application::dataPath = out.string();
    ResourceManager::Initialize();
    // The first request for the table comes after ResourceManager has been pointed at the packed
    // output, and Forget in SetUp ensures that it loads here rather than returning an earlier
    // test's table.
    const auto& table = Strings::Instance();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Get("hi"), "Hello"); // the first of duplicate keys wins
    EXPECT_EQ(table->Get("bye"), "Bye");
    // An unknown key comes back as its own text, so a missing translation stays visible.
    EXPECT_EQ(table->Get("missing.key"), "missing.key");
    // The load handle stays held, so GC keeps the table's bundle.
    ResourceManager::GC();
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 1);
}

TEST_F(ContentConfigTest, WithoutAStringsAssetEveryKeyIsItsOwnText) {
    const fs::path out = Pack(temp_, "nostrings", {{"assets/x.txt", "x"}});
    engine::Application::dataPath = out.string();
    ResourceManager::Initialize();
    // Instance must still return a table when the asset is absent, since callers dereference it
    // directly; an empty table then answers with the key.
    EXPECT_EQ(Strings::Instance()->Get("title"), "title");
}

} // namespace
} // namespace kest
