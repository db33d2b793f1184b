// The whole shell against real servers on loopback: kest-shell boots the packed sample,
// updates it from kest-serve and plays its session with kest-game-server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SampleFixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

int CountFiles(const fs::path& dir) {
    int n = 0;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return 0;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
}

// What every complete session shows: the login answered once for two taps, the echoes
// back intact, pings at the configured period, a clean exit.
void ExpectCompleteSession(const ShellRun& run, const std::string& serverLog) {
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_NE(run.log.find("[Session] login answer:|0|welcome player1|- group unlocked:|true"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("[Session] login already pending:"), std::string::npos) << run.log;
    EXPECT_EQ(CountOccurrences(serverLog, "frame 1:1 "), 1)
        << "the second tap must not reach the server\n"
        << serverLog;
    EXPECT_NE(run.log.find("[Session] echo|3|back:|echo #3 from player1"), std::string::npos)
        << run.log;
    EXPECT_EQ(CountOccurrences(serverLog, "frame 2:1 "), 3) << serverLog;
    EXPECT_NE(
        run.log.find(
            "[Sample] summary: exchange complete; login ok, submissions 2 (dropped 1), echoes 3/3"),
        std::string::npos)
        << run.log;

    // The sample pings every 0.5 s; a frame of the loop (60 per second) may come on top,
    // and the logged times are rounded to milliseconds.
    auto times = PingTimes(run.log);
    ASSERT_GE(times.size(), 3u) << run.log;
    for (size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        EXPECT_GE(gap, 0.499) << "ping " << i;
        EXPECT_LT(gap, 1.2) << "ping " << i; // generous for loaded machines
    }
    EXPECT_GE(CountOccurrences(serverLog, "frame 99:1 "), static_cast<int>(times.size()))
        << serverLog;
}

class FreshInstallTest : public SampleFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FreshInstallTest, DownloadsThePatchInstallsTheLibraryAndPlaysTheSession) {
    const bool cipher = GetParam();
    // The enciphered run also uses a key text of its own on both sides.
    const std::string key = cipher ? "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" : "";
    StartContentServer();
    StartGameServer(cipher ? std::vector<std::string>{"--cipher", "--rc4-key", key}
                           : std::vector<std::string>{});
    PrepareContent(contentServer->port(), gameServer->port(), cipher, key);
    PackArchive();
    Publish();

    const fs::path persistent = root / "persistent";
    ShellRun run = RunShell(persistent);
    ExpectCompleteSession(run, gameServer->Log());

    // Every bundle of the server's list is in the patch folder and in use.
    const std::string list = ReadFile(serverDir / "android" / kPatchVersion / "AssetBundles.xml");
    const int listed = CountOccurrences(list, "main/");
    EXPECT_GT(listed, 10);
    EXPECT_EQ(CountFiles(persistent / "patch" / "main"), listed);
    EXPECT_NE(run.log.find("[Sample] Main: content build|patch 1.0.1"), std::string::npos)
        << run.log;

    // The script library is installed and Main ran from it.
    const std::string digest = ReadFile(serverDir / "android" / "Lua" / "LuaVersion.txt");
    ASSERT_FALSE(digest.empty());
    EXPECT_EQ(ReadFile(persistent / "LuaVersion.txt"), digest);
    EXPECT_NE(run.log.find("script library|" + digest.substr(0, digest.find_first_of("\r\n"))),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("cipher|" + std::string(cipher ? "true" : "false")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cipher, FreshInstallTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CipherOn" : "CipherOff"; });

using SecondStartTest = SampleFixture;

TEST_F(SecondStartTest, DownloadsNothingAndRunsFromTheInstalledPatch) {
    StartContentServer();
    StartGameServer();
    PrepareContent(contentServer->port(), gameServer->port());
    PackArchive();
    Publish();
    const fs::path persistent = root / "persistent";
    ASSERT_EQ(RunShell(persistent).code, 0);
    const size_t firstRequests = contentServer->Log().size();

    ShellRun second = RunShell(persistent);
    ASSERT_EQ(second.code, 0) << second.log;
    const std::string requests = contentServer->Log().substr(firstRequests);
    EXPECT_NE(requests.find("/android/config.xml"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("/android/1.0.1/main/"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("lualib.unity3d"), std::string::npos) << requests;
    EXPECT_EQ(second.log.find("update Size:"), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("[Sample] Main: content build|patch 1.0.1"), std::string::npos)
        << second.log;
    EXPECT_NE(second.log.find("[Sample] summary: exchange complete"), std::string::npos)
        << second.log;
}

using ContentServerDownTest = SampleFixture;

TEST_F(ContentServerDownTest, TheGameRunsFromThePackage) {
    StartGameServer();
    PrepareContent(UnusedPort(), gameServer->port());
    PackArchive();

    const fs::path persistent = root / "persistent";
    ShellRun run = RunShell(persistent);
    EXPECT_NE(run.log.find("CheckVersion is Error！"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Sample] Main: content build|package"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("script library|0"), std::string::npos) << run.log;
    EXPECT_EQ(CountFiles(persistent / "patch" / "main"), 0);
    EXPECT_FALSE(fs::exists(persistent / "LuaVersion.txt"));
    ExpectCompleteSession(run, gameServer->Log());
}

using DisconnectTest = SampleFixture;

TEST_F(DisconnectTest, ServerClosingMidFrameIsSeenAndTheShellExitsCleanly) {
    StartGameServer({"--misbehave", "close-mid-frame"});
    PrepareContent(UnusedPort(), gameServer->port());
    PackArchive();

    ShellRun run = RunShell(root / "persistent");
    ASSERT_EQ(run.code, 0) << run.log;
    const auto connected = run.log.find("[NetManager] state|connect");
    const auto gone = run.log.find("[NetManager] state|disconnect");
    ASSERT_NE(connected, std::string::npos) << run.log;
    ASSERT_NE(gone, std::string::npos) << run.log;
    EXPECT_LT(connected, gone);
    // The half frame never reaches the scripts, and the frame loop goes on afterwards.
    EXPECT_EQ(run.log.find("unhandled frame"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Session] still running|"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("[Session] still running|0|"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Sample] summary: disconnected; login not done"), std::string::npos)
        << run.log;
}

} // namespace
} // namespace e2e
