/*
 * Gives each test its own temporary folder and builds the sample game, its servers and the shell
 * runs inside it. Servers that the game should reach are started first, because PrepareContent
 * writes their ports into the copied content; PackArchive and Publish then work from that copy,
 * and RunShell needs the finished archive. Every program's log lands in the same folder, which
 * outlives a failed test.
 */
#include "SampleFixture.h"

#include <cstdlib>
#include <regex>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Tools::Pack() {
    // execv does not search PATH, so each of these macros has to give a path that can be run as it
    // stands.
    return KEST_PACK_EXE;
}
std::string Tools::Serve() {
    return KEST_SERVE_EXE;
}
std::string Tools::GameServer() {
    return KEST_GAME_SERVER_EXE;
}
std::string Tools::Shell() {
    return KEST_SHELL_EXE;
}

void SampleFixture::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "kest-e2e.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    content = root / "content";
    serverDir = root / "server";
    archive = root / "app.zip";
    fs::create_directories(serverDir);
}

void SampleFixture::TearDown() {
    // Both servers are stopped before the folder goes, since their logs and the served files are
    // in it.
    gameServer.reset();
    contentServer.reset();
    if (HasFailure()) {
        std::printf("e2e: kept %s for inspection\n", root.c_str());
        return;
    }
    // With an error code, a failed removal does not throw and leaves the test result alone.
    std::error_code ec;
    fs::remove_all(root, ec);
}

Server& SampleFixture::StartContentServer() {
    contentServer = std::make_unique<Server>(
        "content-server",
        std::vector<std::string>{Tools::Serve(), "--port", "0", "--root", serverDir.string()},
        root);
    // ASSERT_NE works only in void functions, so a failed start is recorded here and the caller
    // goes on with port 0.
    EXPECT_NE(contentServer->port(), 0) << contentServer->Log();
    return *contentServer;
}

Server& SampleFixture::StartGameServer(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{
        Tools::GameServer(), "--port", "0", "--ping", "99:1", "--pong", "99:2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    gameServer = std::make_unique<Server>("game-server", argv, root);
    EXPECT_NE(gameServer->port(), 0) << gameServer->Log();
    return *gameServer;
}

void SampleFixture::PrepareContent(int resPort, int gamePort, bool cipher,
                                   const std::string& rc4Key) {
    // Without an overwrite option, copying onto existing files throws, so this can run once per
    // test.
    fs::copy(fs::path(KEST_SOURCE_DIR) / "samples" / "game", content, fs::copy_options::recursive);
    const fs::path config = content / "resources" / "appconfig.asset";
    const fs::path settings = content / "assets" / "lua" / "game" / "settings.txt";
    // A false result means the sample no longer contains the expected text. The assertion leaves
    // only this function, not the calling test.
    ASSERT_TRUE(ReplaceInFile(config, "http://127.0.0.1:8081/",
                              "http://127.0.0.1:" + std::to_string(resPort) + "/"));
    ASSERT_TRUE(
        ReplaceInFile(settings, "port = 7000,", "port = " + std::to_string(gamePort) + ","));
    if (cipher) {
        ASSERT_TRUE(ReplaceInFile(settings, "cipher = false,", "cipher = true,"));
    }
    if (!rc4Key.empty()) {
        ASSERT_TRUE(ReplaceInFile(settings, "rc4Key = nil,", "rc4Key = \"" + rc4Key + "\","));
    }
}

void SampleFixture::PackArchive() {
    auto r = RunTool({Tools::Pack(), content.string(), (root / "packed").string(), "--app",
                      archive.string(), "--quiet"},
                     root, "pack", 60s);
    // An overrun leaves the code empty, which is not equal to 0 and so fails as well.
    ASSERT_EQ(r.code, 0) << r.err;
}

void SampleFixture::Publish() {
    // This changes the content itself, so an archive packed afterwards would carry the patch tag
    // too. Packing first lets the log show which of the two the game runs from.
    WriteFile(content / "assets" / "game" / "data" / "build.txt",
              std::string("patch ") + kPatchVersion + "\n");
    auto r = RunTool({Tools::Pack(), "publish", content.string(), serverDir.string(), "--patch",
                      kPatchVersion, "--quiet"},
                     root, "publish", 60s);
    ASSERT_EQ(r.code, 0) << r.err;
}

ShellRun SampleFixture::RunShell(const fs::path& persistent, double seconds) {
    // A number per run keeps a second start from overwriting the first one's log.
    const std::string name = "shell-" + std::to_string(++runs);
    // The shell's own limit ends a stuck run cleanly; the deadline beyond it catches a hang.
    Process p({Tools::Shell(), "--archive", archive.string(), "--persistent", persistent.string(),
               "--seconds", std::to_string(seconds)},
              root / (name + ".log"), root / (name + ".log"));
    ShellRun run;
    // The default 30 seconds gives a deadline of 45000 ms.
    run.code = p.Wait(std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 15000));
    run.log = ReadFile(root / (name + ".log"));
    return run;
}

std::vector<double> PingTimes(const std::string& log) {
    // The one group captures the seconds: "[Session] ping 2 sent at 1.503 s" yields 1.503.
    static const std::regex line(R"(\[Session\] ping \d+ sent at ([0-9.]+) s)");
    std::vector<double> times;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        times.push_back(std::stod((*it)[1].str()));
    }
    return times;
}

} // namespace e2e
