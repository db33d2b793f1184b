// kest-shell: boots the client shell on an application archive (the Android form) or an
// application data folder (the desktop form), runs the start-up chain and the frame loop.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/DontDestroy.h"
#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "boot/LoginSplashView.h"
#include "boot/Main.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/core/Application.h"
#include "engine/core/Camera.h"
#include "engine/core/Debug.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "resources/ResourceManager.h"
#include "script/LuaDataManager.h"

// The content update's stages of the start-up chain register themselves with these.
#include "update/AssetsUpdater.h"
#include "update/LuaUpdate.h"
#include "update/UpdateProgressHub.h"

namespace {

// Turns the command line into a running shell in a fixed order: arguments, content check,
// persistent folder, application paths, signal hook, start scene, engine loop, teardown. The check
// helpers return a problem text or nullopt, and main pairs each text with its exit code, so a bad
// input stops the program before any engine setting is touched. The paths and package form are set
// before the scene is built, because its components may read them. The signal handler and the
// frame loop share one number, which a frame hook polls.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitContent = 3;
constexpr int kExitPersistent = 4;

constexpr const char* kHelp =
    R"(usage: kest-shell (--archive PATH | --data DIR) --persistent DIR [options]

Boots the client shell: runs the start-up chain up to the scripts' Main, then the frame
loop at the configured frame rate until the scripts call Application.Quit, SIGINT or
SIGTERM arrives (clean shutdown), or a limit is reached.

  --archive PATH     the application archive (main.pkg, resources.bundle, assets/...)
  --data DIR         an application data folder (main.pkg, resources.bundle,
                     StreamingAssets/...), as kest-pack writes it
  --persistent DIR   the persistent data folder (log, preferences, patches); created
                     when missing
  --platform NAME    android, linux or editor (default: android with --archive,
                     linux with --data)
  --frames N         stop after N frames
  --seconds S        stop after S seconds
  --quiet            do not echo console lines to the terminal
  --help             this text

Exit codes:
  0  the scripts quit, a signal or a limit stopped the shell (or the scripts' own code)
  2  bad command line
  3  content archive or data folder missing or corrupt (or no configuration asset)
  4  persistent folder not writable
)";

// A signal handler may safely write little more than this type, so the handler stores the number
// and leaves logging and quitting to the frame hook in main.
volatile std::sig_atomic_t gSignal = 0;

void OnSignal(int sig) {
    gSignal = sig;
}

// An empty string or a zero means the option was not given. ParseArgs keeps this unambiguous by
// refusing empty values, zero counts and zero seconds.
struct Options {
    std::string archive;
    std::string data;
    std::string persistent;
    std::string platform;
    int frames = 0;
    double seconds = 0;
    bool quiet = false;
};

// Returns the code it was given, so a caller can print the message and leave in one statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "kest-shell: error: %s\n", message.c_str());
    return code;
}

// Accepts 1 to 1000000000, which fits an int. stol stops at the first character it cannot use, so
// comparing used with the length rejects "10x". Text without digits and values too large for a
// long throw, and both end as nullopt.
std::optional<int> ParseCount(const std::string& text) {
    try {
        std::size_t used = 0;
        long value = std::stol(text, &used);
        if (used != text.size() || value < 1 || value > 1000000000L) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Accepts fractions and exponents such as "0.5" or "1e3". Writing the test as !(value > 0) also
// rejects "nan", for which every comparison is false, and the upper bound rejects "inf".
std::optional<double> ParseSeconds(const std::string& text) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used != text.size() || !(value > 0) || value > 1e9) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns an exit code when the shell must not run (help, bad arguments).
std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        // Splits at the first '=' only: "--data=/a=b" becomes "--data" with the value "/a=b". A
        // value given as a separate argument is taken whole and never split.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // Fetches the value of the current option from either form. The separate form advances i,
        // so the loop does not read the value again as an option.
        auto next = [&](std::string& out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            // The 0 travels inside an engaged optional, so main stops here too. Help wins at once,
            // before later arguments or the required options are checked.
            return kExitOk;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--archive" || arg == "--data" || arg == "--persistent" ||
                   arg == "--platform" || arg == "--frames" || arg == "--seconds") {
            // "--data=" arrives here as an empty value and is refused like a missing one.
            if (!next(v) || v.empty()) {
                return Fail(kExitUsage, arg + " needs a value (see --help)");
            }
            if (arg == "--archive") {
                o.archive = v;
            } else if (arg == "--data") {
                o.data = v;
            } else if (arg == "--persistent") {
                o.persistent = v;
            } else if (arg == "--platform") {
                if (v != "android" && v != "linux" && v != "editor") {
                    return Fail(kExitUsage,
                                "--platform must be android, linux or editor, not '" + v + "'");
                }
                o.platform = v;
            } else if (arg == "--frames") {
                auto n = ParseCount(v);
                if (!n) {
                    return Fail(kExitUsage,
                                "--frames needs a positive whole number, not '" + v + "'");
                }
                o.frames = *n;
            } else {
                auto s = ParseSeconds(v);
                if (!s) {
                    return Fail(kExitUsage, "--seconds needs a positive number, not '" + v + "'");
                }
                o.seconds = *s;
            }
        } else {
            // Uses args[i] and not arg, which has lost its "=value" part by now, so the message
            // shows what was typed.
            return Fail(kExitUsage, "unknown argument '" + args[i] + "' (see --help)");
        }
    }
    // Equal emptiness means that both were given or neither was; both cases are refused.
    if (o.archive.empty() == o.data.empty()) {
        return Fail(kExitUsage, "give exactly one of --archive PATH and --data DIR (see --help)");
    }
    if (o.persistent.empty()) {
        return Fail(kExitUsage, "--persistent DIR is required (see --help)");
    }
    return std::nullopt;
}

// Resolves against the current directory and folds "." and ".." by text alone, without following
// links. If the directory cannot be resolved, the path is returned unchanged.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// The archive must be a readable zip holding the package and the built-in resources.
// The content package itself must be a readable zip archive holding the manifest bundle;
// otherwise the game would start with nothing to load and only a log line to say why.
std::optional<std::string> CheckPackage(const std::string& file, std::uint64_t offset,
                                        std::optional<std::uint64_t> length,
                                        const std::string& where) {
    std::string why;
    // The offset and length let a package be read in place inside the archive, with no extraction.
    // A package that is its own file comes with offset 0 and no length.
    auto source = engine::FileByteSource::Open(file, offset, length, &why);
    if (!source) {
        return "content package " + where + " is not readable: " + why;
    }
    auto directory = engine::ZipDirectory::Read(*source, &why);
    if (!directory) {
        return "content package " + where + " is corrupt: " + why;
    }
    // Only the presence of the entry is tested here, not its content.
    if (directory->Find("main") == nullptr) {
        return "content package " + where + " has no bundle manifest \"main\"";
    }
    return std::nullopt;
}

// Returns what is wrong, or nullopt when the archive can be used. Both entries must be located,
// but only the byte range of main.pkg is kept, for the deeper check at the end.
std::optional<std::string> CheckArchive(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return "content archive not found: " + path;
    }
    std::uint64_t packageOffset = 0;
    std::uint64_t packageLength = 0;
    for (const char* entry : {"main.pkg", "resources.bundle"}) {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::string why;
        if (!engine::LocateStoredZipEntry(path, entry, offset, length, &why)) {
            return "content archive " + path + " is not usable (" + entry + "): " + why;
        }
        // The string_view makes this compare characters; == on two char pointers would compare
        // addresses.
        if (std::string_view(entry) == "main.pkg") {
            packageOffset = offset;
            packageLength = length;
        }
    }
    return CheckPackage(path, packageOffset, packageLength, "main.pkg in " + path);
}

// The folder counterpart of CheckArchive. resources.bundle only has to exist as a regular file,
// while main.pkg is also opened and searched.
std::optional<std::string> CheckDataFolder(const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        return "application data folder not found: " + dir;
    }
    for (const char* file : {"main.pkg", "resources.bundle"}) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / file, ec)) {
            return std::string("application data folder ") + dir + " has no " + file;
        }
    }
    const std::string package = (std::filesystem::path(dir) / "main.pkg").string();
    return CheckPackage(package, 0, std::nullopt, package);
}

std::optional<std::string> PreparePersistent(const std::string& dir) {
    std::error_code ec;
    // The result is not used, since it is also false when the folder already exists. The
    // is_directory test below decides.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        return "persistent folder cannot be created: " + dir;
    }
    auto probe = std::filesystem::path(dir) / ".kest-shell-write-test";
    {
        // Tries a real file, as permission bits alone do not tell whether writing works, for
        // example on a read-only mount. The inner block closes the stream before the file is
        // removed.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "ok";
        if (!out.good()) {
            return "persistent folder not writable: " + dir;
        }
    }
    // A failed removal is ignored; the next run truncates the leftover file.
    std::filesystem::remove(probe, ec);
    return std::nullopt;
}

// The start scene: the persistent root, the UI root with the splash view, the cameras,
// the script data store, and Main, whose Start runs the start-up chain.
void BuildStartScene() {
    using engine::GameObject;
    GameObject* root = GameObject::Create("PersistentRoot");
    root->AddComponent<kest::DontDestroy>()->isParent = true;

    GameObject* camera = GameObject::Create("Main Camera");
    camera->set_tag("MainCamera");
    camera->AddComponent<engine::Camera>();

    // The canvas, container and UI camera take their names from GlobalManager's constants, so a
    // rename there reaches the scene as well.
    GameObject* canvas = GameObject::CreateUI(kest::GlobalManager::kCanvasName);
    canvas->AddComponent<engine::Canvas>();
    GameObject* splash = GameObject::CreateUI("LoginSplashView", canvas->transform());
    splash->AddComponent<kest::LoginSplashView>();
    GameObject::CreateUI(kest::GlobalManager::kContainerName, canvas->transform());

    GameObject* uiCamera = GameObject::Create(kest::GlobalManager::kUICameraName);
    uiCamera->AddComponent<engine::Camera>()->depth = 1;

    // Created before Main, so the store is already in the scene when the start-up chain begins.
    GameObject::Create("LuaDataManager")->AddComponent<kest::LuaDataManager>();
    GameObject::Create("Main")->AddComponent<kest::Main>();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // Tests whether a code is present, not its value, so the 0 from --help also ends the program.
    if (auto code = ParseArgs(argc, argv, o)) {
        return *code;
    }
    const bool archiveForm = !o.archive.empty();
    std::string content = Absolute(archiveForm ? o.archive : o.data);
    // Runs before PreparePersistent, so a wrong content path does not leave a new persistent
    // folder behind.
    if (auto why = archiveForm ? CheckArchive(content) : CheckDataFolder(content)) {
        return Fail(kExitContent, *why);
    }
    std::string persistent = Absolute(o.persistent);
    if (auto why = PreparePersistent(persistent)) {
        return Fail(kExitPersistent, *why);
    }

    using engine::Application;
    std::string platform = o.platform.empty() ? (archiveForm ? "android" : "linux") : o.platform;
    const char* platformArg[] = {"kest-shell", nullptr};
    // The engine gets a command line of its own with just the platform, not the shell's options.
    // This string owns the text that platformArg points to, so it stays a local of main and
    // outlives the run.
    std::string platformOption = "--platform=" + platform;
    platformArg[1] = platformOption.c_str();
    Application::SetCommandLine(2, platformArg);
    Application::persistentDataPath = persistent;
    Application::temporaryCachePath = (std::filesystem::path(persistent) / "cache").string();
    if (archiveForm) {
        Application::archivePath = content;
        Application::dataPath = std::filesystem::path(content).parent_path().string();
        Application::streamingAssetsPath = "jar:file://" + content + "!/assets";
        kest::ResourceManager::SetPackageForm(kest::PackageForm::Archive);
    } else {
        Application::archivePath.clear();
        Application::dataPath = content;
        Application::streamingAssetsPath = content + "/StreamingAssets";
        kest::ResourceManager::SetPackageForm(kest::PackageForm::DataFolder);
    }

    engine::Debug::SetEcho(!o.quiet);
    if (!o.quiet) {
        // Download progress on the terminal (only when stderr is one).
        kest::UpdateProgressHub::EnableTerminalProgress();
    }
    // Until the log console takes over, the shell's log lines go to the engine console.
    kest::LogTool::callback = [](const std::string& message, int level) {
        // Level 0 is a plain line and 1 a warning; any other level counts as an error.
        engine::Debug::Write(level == 0   ? engine::LogType::Log
                             : level == 1 ? engine::LogType::Warning
                                          : engine::LogType::Error,
                             message);
    };

    // From here a signal no longer kills the process. One that arrives while the scene is being
    // built stays in gSignal until the hook first runs.
    std::signal(SIGINT, &OnSignal);
    std::signal(SIGTERM, &OnSignal);
    int signalHook = engine::Engine::AddFrameHook(
        engine::FramePhase::EarlyUpdate, 0,
        [] {
            if (gSignal != 0) {
                engine::Debug::Log("kest-shell: signal " + std::to_string(gSignal) +
                                   ", shutting down");
                // Quits with 0, so a stop by signal counts as a clean exit.
                Application::Quit(kExitOk);
            }
        },
        "kest-shell signals");

    BuildStartScene();
    engine::RunOptions run;
    // Zero is passed on when no limit was given.
    run.maxFrames = o.frames;
    run.maxSeconds = o.seconds;
    // Blocks until the loop ends. The code is held back until the teardown below is done, and the
    // log callback goes last so that it stays in place while GlobalManager resets.
    int code = engine::Engine::Run(run);
    engine::Engine::RemoveFrameHook(signalHook);
    kest::GlobalManager::Reset();
    kest::LogTool::callback = nullptr;
    return code;
}
