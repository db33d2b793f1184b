// Whole-process runs of kest-shell on packed content.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"

namespace fs = std::filesystem;

namespace {

// Points into the build tree through a compile-time definition, so the executable must be built
// before these tests run.
const std::string kShell = std::string(KEST_BINARY_DIR) + "/app/kest-shell";

// The outcome of one run, which the tests compare with what they expect.
struct ShellRun {
    // Stays -1 unless the process ended by exiting, so a crash or a kill by signal also fails a
    // check for code 0.
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
};

// Runs kest-shell with args (stdout and stderr into one text), killing it after timeout.
// onStarted, if given, is called with the pid once the output contains `waitFor`.
ShellRun RunShell(const std::vector<std::string>& args, const fs::path& outFile,
                  double timeout = 30, const std::string& waitFor = {}, int signalOnWait = 0) {
    // waitFor and signalOnWait work as a pair: the signal is sent once, at the first poll that
    // finds the text in outFile. With the default empty waitFor nothing is sent, and the run ends
    // by itself or by the timeout.
    ShellRun run;
    pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC matters because tests reuse one output file for several runs; leftover text
        // would satisfy checks or upset the line count.
        int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and so one write position, which keeps them from
        // overwriting each other.
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kShell.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(kShell.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves at once, so the child does not go on as a
        // second copy of the test program or flush the buffers it inherited; 127 is the shell
        // convention for a command that could not be run.
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    int status = 0;
    while (true) {
        // WNOHANG returns 0 while the child runs, which lets one loop watch for its end, the
        // awaited text and the timeout.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            break;
        }
        // Reads the whole file again at each poll, so a text that was written in two pieces is
        // still found.
        if (!waitFor.empty() && !signalled) {
            std::ifstream in(outFile);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find(waitFor) != std::string::npos) {
                kill(pid, signalOnWait);
                signalled = true;
            }
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            timeout) {
            // SIGKILL cannot be caught, so the blocking waitpid that follows returns soon. It also
            // collects the child, and nothing is left running when the fixture deletes the folder.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // False after a kill by signal, including the timeout above, which leaves exitCode at -1.
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    // Read after the process has ended, so its last lines are included.
    std::ifstream in(outFile);
    std::stringstream ss;
    ss << in.rdbuf();
    run.output = ss.str();
    return run;
}

// Gives each test an empty folder for content, archives, output and persistent data, and removes
// it afterwards.
class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name in turn, which is why SetUp and TearDown both clear it.
        root_ = fs::temp_directory_path() / ("kest-shell-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Packs the sample content with its Main module replaced (when given) and further
    // files written over it (path in the content folder -> text).
    fs::path Pack(const std::string& name, const std::string& mainModule = {},
                  const std::map<std::string, std::string>& files = {}) {
        // Pack("sample") produces sample-content, sample-out and sample.zip under root_. A name
        // serves once per test, because fs::copy throws when it meets files that already exist.
        fs::path content = root_ / (name + "-content");
        fs::copy(fs::path(KEST_SOURCE_DIR) / "samples/mini", content, fs::copy_options::recursive);
        if (!mainModule.empty()) {
            kest::pack::ContentFiles::Write(content, "assets/lua/main.txt", mainModule);
        }
        // Written after the Main module, so an entry for assets/lua/main.txt would win over
        // mainModule.
        for (const auto& [path, text] : files) {
            kest::pack::ContentFiles::Write(content, path, text);
        }
        kest::pack::PackOptions options;
        options.contentDir = content;
        options.outDir = root_ / (name + "-out");
        options.appArchive = root_ / (name + ".zip");
        auto result = kest::pack::ContentPacker::Pack(options);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure
        // the path is still returned and the test goes on to run the shell with it.
        EXPECT_TRUE(result.ok) << result.error;
        return *options.appArchive;
    }

    std::vector<std::string> Boot(const fs::path& archive, std::vector<std::string> extra = {}) {
        // The persistent folder is the same for each call in a test, so a second run finds what
        // the first one left there.
        std::vector<std::string> args = {"--archive", archive.string(), "--persistent",
                                         (root_ / "persistent").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    fs::path root_;
};

// The lines appear in this order in text.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    // Each search starts behind the previous match, so a line listed twice must occur twice, and
    // other output may stand between the lines. In "a b a" the list a, a matches at 0 and 4.
    std::size_t at = 0;
    for (const auto& line : lines) {
        auto found = text.find(line, at);
        // Ends this helper at the first missing line, but not the calling test.
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << text;
        at = found + line.size();
    }
}

TEST_F(ShellProcessTest, BootsThePackedArchiveToTheScriptsMainAndQuitsWhenTheyAsk) {
    // Uses the unchanged sample and sets no frame or time limit, so the run has to end through the
    // scripts themselves.
    fs::path archive = Pack("sample");
    ShellRun run = RunShell(Boot(archive), root_ / "out.txt");
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrder(run.output, {"[AppConfig] Locale : en",
                               "InitRootPath: ",
                               "start init  ",
                               "InitUI succeed!  ",
                               "start init lua data",
                               "OnLoadChannelSucceed:| 7 ",
                               "NowStartGame",
                               "OnBeforeEnterGame",
                               "OnBeforeEnterGame Initialize over",
                               "OnBeforeEnterGame AddLoader over",
                               "LoadLuaModule start",
                               "LoadLuaModule: channel|7",
                               "Main:|hello, Kest",
                               "Hero: Awake|Knight",
                               "CloseSplash",
                               "Hero: Start on|Hero",
                               "Hero: OnDelayShow",
                               "Hero: 30 frames",
                               "Hero: OnDestroy",
                               "[LuaManager] LuaEnv disposed"});
    // File logging runs until the game starts (the server's PrintLog switch is off).
    std::ifstream log(root_ / "persistent/System.txt");
    // The two checks mark where file logging stops: NowStartGame is in the file, while
    // OnBeforeEnterGame, which follows it in the output above, is not.
    std::stringstream ss;
    ss << log.rdbuf();
    EXPECT_NE(ss.str().find("]NowStartGame"), std::string::npos) << ss.str();
    EXPECT_EQ(ss.str().find("OnBeforeEnterGame"), std::string::npos) << ss.str();
}

// The locale chosen at start-up ("en", the sample's default) picks the bundle variant that
// the script loader reads.
TEST_F(ShellProcessTest, StartupLocalePicksTheBundleVariant) {
    // Both the base file and the en variant exist, so the greeting shows which one was loaded:
    // "base" would mean the locale was ignored.
    fs::path archive = Pack("variant", R"(
        LogTool.Log("greeting: " .. require("Greeting"))
        function LoadLuaModule() end
        function Main() Application.Quit(0) end
    )",
                            {{"assets/lua/greeting.txt", "return 'base'"},
                             {"assets/lua/greeting.en.txt", "return 'english'"},
                             {"bundles.json", R"({"variants": ["cn", "en"]})"}});
    ShellRun run = RunShell(Boot(archive, {"--frames", "100"}), root_ / "out.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[AppConfig] Locale : en"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("greeting: english"), std::string::npos) << run.output;
}

// Prefabs name their components by type; the UI types must be known to the shell even
// though nothing in it refers to them by name in code.
TEST_F(ShellProcessTest, PrefabsCanUseTheUiComponents) {
    // The operation is released before panel.name is read, so the test also relies on the copy
    // outliving the operation.
    fs::path archive = Pack("ui", R"(
        function LoadLuaModule() end
        function Main()
            local op = ResourceManager.LoadAssetSync("assets/prefabs/panel.prefab", "GameObject")
            local panel = op:GetAsset():Instantiate(nil)
            op:Release()
            LogTool.Log("instantiated", panel.name)
            Application.Quit(0)
        end
    )",
                            {{"assets/prefabs/panel.prefab", R"(
        {"name": "Panel", "components": [{"type": "Image"}, {"type": "Button"},
                                         {"type": "Text", "fields": {"text": "Go"}}]})"}});
    ShellRun run = RunShell(Boot(archive, {"--frames", "100"}), root_ / "out.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("instantiated|Panel"), std::string::npos) << run.output;
    // Checked apart from the name, which by itself would not show whether the components were
    // recognised.
    EXPECT_EQ(run.output.find("unknown component type"), std::string::npos) << run.output;
}

TEST_F(ShellProcessTest, ScriptFailingAtLoadIsLoggedAndTheShellGoesOn) {
    // The error is raised while the module loads, so no Main gets defined and no script can quit;
    // the limit of 20 frames ends the run.
    fs::path archive = Pack("broken", "error('main module is broken')");
    ShellRun run = RunShell(Boot(archive, {"--frames", "20"}), root_ / "out.txt");
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("main module is broken"), std::string::npos) << run.output;
}

TEST_F(ShellProcessTest, SignalGivesACleanShutdown) {
    fs::path archive = Pack("endless", "function Main() LogTool.Log('endless main') end");
    // The shell's own limit of 60 seconds lies beyond the 30 second timeout, so just the signal
    // can end this run in time.
    ShellRun run = RunShell(Boot(archive, {"--seconds", "60"}), root_ / "out.txt", 30,
                            "endless main", SIGTERM);
    ASSERT_FALSE(run.timedOut) << run.output;
    // An unhandled SIGTERM would end the process without an exit code and leave -1 here, so 0
    // shows that the shell handled it.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrder(run.output, {"endless main", "shutting down", "[LuaManager] LuaEnv disposed"});
}

TEST_F(ShellProcessTest, LimitsStopTheFrameLoop) {
    fs::path archive = Pack("limit", "function Main() LogTool.Log('limited main') end");
    // This Main does not quit, so each limit has to stop the loop on its own. The checks are
    // EXPECTs, so a failure with one limit does not hide the other.
    for (const auto& limit :
         std::vector<std::vector<std::string>>{{"--frames", "5"}, {"--seconds", "0.5"}}) {
        ShellRun run = RunShell(Boot(archive, limit), root_ / "out.txt");
        EXPECT_FALSE(run.timedOut) << limit[0];
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("limited main"), std::string::npos) << run.output;
    }
}

TEST_F(ShellProcessTest, BadInputGivesOneErrorLineAndItsExitCode) {
    fs::path archive = Pack("good");
    std::ofstream(root_ / "garbage.zip") << "this is not a zip archive";
    // A regular file, so the last case below cannot create a folder beneath it, whatever the
    // user's rights.
    std::ofstream(root_ / "afile") << "x";
    std::string persistent = (root_ / "persistent").string();
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Code 2 stands for arguments that are missing, conflicting or malformed, 3 for content that
    // cannot be opened, and 4 for a persistent folder that cannot be made.
    const Case cases[] = {
        {{}, 2},
        {{"--archive", archive.string()}, 2},
        {{"--archive", archive.string(), "--data", root_.string(), "--persistent", persistent}, 2},
        {{"--archive", archive.string(), "--persistent", persistent, "--frames", "many"}, 2},
        {{"--archive", archive.string(), "--persistent", persistent, "--platform", "amiga"}, 2},
        {{"--bogus"}, 2},
        {{"--archive", (root_ / "missing.zip").string(), "--persistent", persistent}, 3},
        {{"--archive", (root_ / "garbage.zip").string(), "--persistent", persistent}, 3},
        {{"--data", (root_ / "nowhere").string(), "--persistent", persistent}, 3},
        {{"--archive", archive.string(), "--persistent", (root_ / "afile/sub").string()}, 4},
    };
    for (const auto& c : cases) {
        ShellRun run = RunShell(c.args, root_ / "out.txt", 10);
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        EXPECT_FALSE(run.timedOut) << joined;
        EXPECT_EQ(run.exitCode, c.code) << joined << "\n" << run.output;
        // rfind with position 0 can match only at the very start, so this is a starts-with test.
        EXPECT_EQ(run.output.rfind("kest-shell: error: ", 0), 0u) << run.output;
        // Exactly one newline means one complete line, with no usage text or log output around it.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    ShellRun help = RunShell({"--help"}, root_ / "out.txt", 10);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Exit codes"), std::string::npos);
}

TEST_F(ShellProcessTest, BootsTheDesktopDataFolder) {
    // Uses the folder desk-out that Pack leaves beside the archive, so the returned archive path
    // is not needed.
    Pack("desk");
    ShellRun run =
        RunShell({"--data", (root_ / "desk-out").string(), "--persistent", (root_ / "p2").string()},
                 root_ / "out.txt");
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ExpectInOrder(run.output, {"OnLoadChannelSucceed:| 7 ",
                               "Main:|hello, Kest|platform|LinuxPlayer", "Hero: 30 frames"});
}

} // namespace
