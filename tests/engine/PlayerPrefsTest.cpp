/*
 * Checks that preferences persist through a file, using engine resets to stand for a restart. The
 * fixture points the persistent data path at a scratch directory named after the running test, so
 * real preferences are not touched. Values read after a reset must come from the file, since the
 * reset drops what was in memory.
 */
#include "EngineFixture.h"

#include "engine/core/Application.h"
#include "engine/core/Debug.h"
#include "engine/core/PlayerPrefs.h"

#include <filesystem>
#include <fstream>

using namespace engine;
namespace fs = std::filesystem;

namespace {

class PlayerPrefsTest : public EngineFixture {
protected:
    void SetUp() override {
        dir =
            fs::path(KEST_BINARY_DIR) / "tmp" /
            ("prefs-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left. A missing directory is not an
        // error for remove_all.
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved = Application::persistentDataPath;
        Application::persistentDataPath = dir.string();
        EngineFixture::SetUp();
    }
    void TearDown() override {
        // Resets while the scratch path is still set, so test values are out of memory before the
        // real path returns.
        EngineFixture::TearDown();
        Application::persistentDataPath = saved;
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string saved;
};

TEST_F(PlayerPrefsTest, ValuesSurviveARestart) {
    PlayerPrefs::SetInt("count", 42);
    PlayerPrefs::SetFloat("volume", 0.75f);
    // Quotes, a newline and a space check that the text is escaped on saving and restored exactly.
    PlayerPrefs::SetString("Kest.AppConfig.CurrentLocale", "zh_CN \"quoted\"\n");
    PlayerPrefs::SetString("gone", "x");
    PlayerPrefs::DeleteKey("gone");
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_FALSE(fs::exists(dir / "PlayerPrefs.json.tmp"));

    Engine::Reset(); // drops the in-memory state
    EXPECT_EQ(PlayerPrefs::GetInt("count"), 42);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.75f);
    EXPECT_EQ(PlayerPrefs::GetString("Kest.AppConfig.CurrentLocale"), "zh_CN \"quoted\"\n");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    // A key read as another kind gives the default.
    EXPECT_EQ(PlayerPrefs::GetInt("volume", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("count", "d"), "d");
}

TEST_F(PlayerPrefsTest, UnsavedChangesAreLostAndShutdownSaves) {
    PlayerPrefs::SetInt("a", 1);
    Engine::Reset();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));

    PlayerPrefs::SetInt("b", 2);
    Engine::Shutdown();
    EXPECT_EQ(PlayerPrefs::GetInt("b"), 2);
    PlayerPrefs::DeleteAll();
    // Without this save the file would still hold "b" and the reset would bring it back.
    PlayerPrefs::Save();
    Engine::Reset();
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
}

TEST_F(PlayerPrefsTest, CorruptFileStartsEmptyWithAnError) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first access below reads it.
    std::ofstream(dir / "PlayerPrefs.json") << "{not json";
    ConsoleCapture console;
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
    EXPECT_TRUE(console.Contains("PlayerPrefs"));
    PlayerPrefs::SetInt("x", 1);
    EXPECT_TRUE(PlayerPrefs::Save());
    Engine::Reset();
    EXPECT_EQ(PlayerPrefs::GetInt("x"), 1);
}

} // namespace
