// The script library update against kest-serve, with a library published by kest-pack.
#include <gtest/gtest.h>

#include "script/LuaDataManager.h"
#include "tests/update/UpdateFixture.h"
#include "update/LuaUpdate.h"

namespace updatetest {
namespace {

// Holds a world and a kest-serve host with a script library published as p1. Run plays one start
// of the shell and can be called repeatedly on the same folders, so a later start finds what an
// earlier one installed.
class LuaUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<UpdateWorld>("lua");
        host_ = std::make_unique<KestServeHost>(world_->www);
        ASSERT_TRUE(host_->Start());
        world_->PackApp({{"assets/text/a.txt", "base-a"}});
        // The result is kept because its luaDigest is what the version file and lusVersion are
        // compared with.
        published_ = world_->Publish(
            "p1",
            {{"assets/lua/main.txt", "return 1"}, {"assets/lua/ui/UIMain.txt", "return 'ui'"}}, {},
            true);
        world_->UseServer(host_->port());
    }
    void TearDown() override {
        // The loaded library is static and would outlive this world, so it is dropped first. The
        // client then shuts down while its server is still there, and the world whose folder the
        // host serves goes last.
        kest::LuaUpdate::sLoadedLibrary.reset();
        world_->Shutdown();
        host_.reset();
        world_.reset();
    }

    // One start: the data store in the scene, then the update with its continuation.
    // With configUnreachable the version check first fails to fetch "config.xml", so the
    // switches stay unknown.
    int Run(bool remoteLua = true, bool configUnreachable = false) {
        world_->Boot();
        if (configUnreachable) {
            // config.xml is gone just for the version check and is written back before the script
            // update, which then meets a complete server but unknown switches.
            const fs::path config = world_->www / "android/config.xml";
            const std::string saved = ReadText(config);
            fs::remove(config);
            world_->StartUpdate();
            EXPECT_TRUE(world_->RunToCompletion());
            EXPECT_TRUE(world_->log.Contains("CheckVersion is Error！"));
            WriteText(config, saved);
        } else {
            // The normal path runs no version check and sets the switch directly, as a fetched
            // configuration would.
            kest::ConfigTool::serverDic["RemoteLua"] = remoteLua ? "1" : "0";
        }
        store_ = engine::GameObject::Create("LuaDataManager")->AddComponent<kest::LuaDataManager>();
        // Cleared after the version check, so that Count and Contains speak of this run's script
        // update alone.
        world_->log.lines.clear();
        kest::LogTool::sstrLastFileLog.clear();
        int calls = 0;
        auto* go = engine::GameObject::Create(kest::LuaUpdate::kSceneObjectName);
        go->AddComponent<kest::LuaUpdate>()->StartUpdateAsset([&] { ++calls; });
        EXPECT_TRUE(world_->Frames([&] { return calls > 0; }));
        // The condition never holds, so the frames go on for a while after the first call and a
        // second call of the continuation would be noticed.
        world_->Frames([] { return false; }, 0.2);
        EXPECT_EQ(calls, 1);
        // The update has to remove its own scene object when it is done.
        EXPECT_EQ(engine::GameObject::Find(kest::LuaUpdate::kSceneObjectName), nullptr);
        return calls;
    }
    std::string Chunk(const char* path) const {
        const auto* bytes = store_->GetBytes(path, false);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
    }
    fs::path LocalLib() const { return world_->persist / "lualib.unity3d"; }
    fs::path LocalVersion() const { return world_->persist / "LuaVersion.txt"; }
    fs::path RemoteDir() const { return world_->www / "android/Lua"; }

    std::unique_ptr<UpdateWorld> world_;
    std::unique_ptr<KestServeHost> host_;
    kest::pack::PublishResult published_;
    // Not owned: the component belongs to the scene object that Run creates, and each Run replaces
    // the pointer.
    kest::LuaDataManager* store_ = nullptr;
};

TEST_F(LuaUpdateTest, DownloadsOnceThenUsesTheMatchingLocalLibrary) {
    Run();
    EXPECT_EQ(world_->log.Count("StartDownLoadLuaLib"), 1);
    EXPECT_EQ(kest::ConfigTool::lusVersion, published_.luaDigest);
    EXPECT_EQ(ReadText(LocalVersion()), published_.luaDigest); // no line end
    EXPECT_EQ(Chunk("Main"), "return 1");
    EXPECT_EQ(Chunk("ui.uimain"), "return 'ui'");
    // With true as second argument the chunk is found by its bare name, without the ui folder and
    // in another letter case.
    ASSERT_NE(store_->GetBytes("UIMAIN", true), nullptr);

    Run();
    // The log was cleared by Run, so a count of 0 means that this second start downloaded nothing.
    EXPECT_EQ(world_->log.Count("StartDownLoadLuaLib"), 0);
    EXPECT_EQ(kest::ConfigTool::lusVersion, published_.luaDigest);
    EXPECT_EQ(Chunk("main"), "return 1");
}

TEST_F(LuaUpdateTest, ADamagedLocalLibraryIsFetchedAgain) {
    Run();
    const std::string good = ReadText(LocalLib());
    // The version file still matches the server, so just a check of the library's own bytes can
    // notice the damage.
    WriteText(LocalLib(), "damaged");
    Run();
    EXPECT_EQ(world_->log.Count("StartDownLoadLuaLib"), 1);
    EXPECT_EQ(ReadText(LocalLib()), good);
    EXPECT_EQ(Chunk("main"), "return 1");
}

TEST_F(LuaUpdateTest, FailuresRemoveTheLibraryAndStillContinue) {
    // setUp spoils the server folder after a good install, and errorLine is the log text to look
    // for, or null when the case has none to check.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool remoteLua;
        const char* errorLine;
    };
    const std::vector<Case> cases = {
        {"tampered download",
         [&] {
             // One added byte changes the digest of the file while the published version text
             // stays as it was.
             WriteText(RemoteDir() / "lualib.unity3d",
                       ReadText(RemoteDir() / "lualib.unity3d") + "x");
         },
         true, "LuaLibDownLoadComplete digest mismatch: "},
        {"whitespace-only version", [&] { WriteText(RemoteDir() / "LuaVersion.txt", " \r\n\t "); },
         true, "OnLoadServerRVLRes ParserResVersionList error !"},
        {"version file missing", [&] { fs::remove(RemoteDir() / "LuaVersion.txt"); }, true,
         "OnLoadServerRVLRes load error !"},
        {"RemoteLua off", [] {}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing again puts back the server files that the previous case changed or removed.
        world_->Publish("p1", {{"assets/lua/main.txt", "return 1"}}, {}, true);
        Run(); // a good library is installed
        ASSERT_TRUE(fs::exists(LocalLib()));
        fs::remove(LocalVersion()); // forces a new comparison and download
        c.setUp();
        Run(c.remoteLua);
        if (c.errorLine != nullptr) {
            EXPECT_TRUE(world_->log.Contains(c.errorLine));
        }
        // Whatever the cause, the end is the same: no library, no version file, version "0" and a
        // store without a sheet. Run has already checked that the continuation was still called
        // once.
        EXPECT_FALSE(fs::exists(LocalLib()));
        EXPECT_FALSE(fs::exists(LocalVersion()));
        EXPECT_EQ(kest::ConfigTool::lusVersion, "0");
        EXPECT_EQ(store_->sheet, nullptr);
    }
}

TEST_F(LuaUpdateTest, AnUnreachableConfigKeepsTheInstalledLibraryAndUsesItWhenIntact) {
    Run();
    const std::string good = ReadText(LocalLib());
    // The switch is unknown here, not off. With RemoteLua off the installed library is deleted,
    // but without an answer from the server it has to stay.
    Run(true, true);
    EXPECT_EQ(world_->log.Count("StartDownLoadLuaLib"), 0);
    EXPECT_EQ(ReadText(LocalLib()), good);
    EXPECT_EQ(ReadText(LocalVersion()), published_.luaDigest);
    EXPECT_EQ(kest::ConfigTool::lusVersion, published_.luaDigest);
    EXPECT_EQ(Chunk("main"), "return 1");

    // A damaged library is not used, but not deleted either while the server is unknown.
    WriteText(LocalLib(), "damaged");
    Run(true, true);
    EXPECT_EQ(ReadText(LocalLib()), "damaged");
    EXPECT_TRUE(fs::exists(LocalVersion()));
    EXPECT_EQ(kest::ConfigTool::lusVersion, "0");
    EXPECT_EQ(store_->sheet, nullptr);

    // The server answers again: the library is repaired.
    Run();
    EXPECT_EQ(ReadText(LocalLib()), good);
    EXPECT_EQ(Chunk("main"), "return 1");
}

TEST(LuaDigestText, BytesBelowSixteenGiveOneDigit) {
    // MD5("") = d41d8cd98f00b204e9800998ecf8427e: the bytes 0x00, 0x04 and 0x09 give
    // "0", "4" and "9".
    EXPECT_EQ(kest::LuaUpdate::GetDigestText({}), "D41D8CD98F0B24E980998ECF8427E");
    const std::vector<std::uint8_t> bytes = {'a'}; // 0cc175b9c0f1b6a831c399e269772661
    // Just the first byte, 0C, is below sixteen. It gives "C", and the text has 31 digits.
    EXPECT_EQ(kest::LuaUpdate::GetDigestText(bytes), "CC175B9C0F1B6A831C399E269772661");
}

} // namespace
} // namespace updatetest
