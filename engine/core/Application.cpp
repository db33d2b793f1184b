/*
 * Holds process-wide settings, starting from desktop defaults. InitFromEnvironment and
 * SetCommandLine write to the same statics, so the later call wins and the environment has to be
 * read first if the command line is to override it. Quit only records a request and an exit code,
 * for whoever polls IsQuitRequested.
 */
#include "engine/core/Application.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace engine {

std::string Application::persistentDataPath = ".";
std::string Application::streamingAssetsPath = "StreamingAssets";
std::string Application::dataPath = ".";
std::string Application::temporaryCachePath = "/tmp";
std::string Application::archivePath;
RuntimePlatform Application::platform = RuntimePlatform::LinuxPlayer;
bool Application::isEditor = false;
bool Application::runInBackground = false;
int Application::targetFrameRate = -1;
std::string Application::version = "1.0.0";
std::string Application::identifier = "com.kest.game";
std::vector<std::string> Application::commandLineArgs;

int Screen::sleepTimeout = -2;
int Screen::width = 1920;
int Screen::height = 1080;
float Screen::dpi = 96.0f;

namespace {
bool gQuit = false;
int gExitCode = 0;

// An unset or empty variable leaves the target alone, so the environment cannot blank a default.
// An option such as --archive= can, because SetCommandLine assigns the empty value.
void FromEnv(const char* name, std::string& target) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
        target = value;
    }
}
} // namespace

void Application::Quit(int exitCode) {
    gQuit = true;
    gExitCode = exitCode;
}
bool Application::IsQuitRequested() {
    return gQuit;
}
int Application::ExitCode() {
    return gExitCode;
}
// The request is global and outlasts a frame loop; without a reset, a second loop in the same
// process would still see it.
void Application::ResetQuit() {
    gQuit = false;
    gExitCode = 0;
}

void Application::InitFromEnvironment() {
    FromEnv("KEST_PERSISTENT_DATA", persistentDataPath);
    FromEnv("KEST_STREAMING_ASSETS", streamingAssetsPath);
    FromEnv("KEST_DATA_PATH", dataPath);
    FromEnv("KEST_TEMP_CACHE", temporaryCachePath);
    FromEnv("KEST_ARCHIVE", archivePath);
    // Stays empty when the variable is unset, and SetPlatform ignores an empty name.
    std::string platformName;
    FromEnv("KEST_PLATFORM", platformName);
    SetPlatform(platformName);
}

std::vector<std::string> Application::SetCommandLine(int argc, const char* const* argv) {
    commandLineArgs.clear();
    std::vector<std::string> rest;
    for (int i = 0; i < argc; ++i) {
        // A null argument becomes an empty string, so positions in commandLineArgs still match
        // argv.
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        commandLineArgs.push_back(arg);
        if (i == 0) {
            continue;
        }
        // Splits at the first '=' only: --data-path=/a=b gives the value "/a=b". Without one, the
        // argument is handed back in rest.
        auto eq = arg.find('=');
        std::string key = arg.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        bool taken = eq != std::string::npos;
        if (!taken) {
        } else if (key == "--persistent-data") {
            persistentDataPath = value;
        } else if (key == "--streaming-assets") {
            streamingAssetsPath = value;
        } else if (key == "--data-path") {
            dataPath = value;
        } else if (key == "--temp-cache") {
            temporaryCachePath = value;
        } else if (key == "--archive") {
            archivePath = value;
        } else if (key == "--platform") {
            SetPlatform(value);
        } else if (key == "--target-frame-rate") {
            // std::stoi throws when the value does not start with a number or does not fit an int.
            // The old rate then stays and the argument is returned as not taken.
            try {
                targetFrameRate = std::stoi(value);
            } catch (const std::exception&) {
                taken = false;
            }
        } else {
            taken = false;
        }
        if (!taken) {
            rest.push_back(arg);
        }
    }
    return rest;
}

// Sets platform and isEditor together so that they agree. The match is case-sensitive, and an
// unknown name changes neither.
void Application::SetPlatform(const std::string& platformName) {
    if (platformName == "android") {
        platform = RuntimePlatform::Android;
        isEditor = false;
    } else if (platformName == "editor") {
        platform = RuntimePlatform::LinuxEditor;
        isEditor = true;
    } else if (platformName == "linux") {
        platform = RuntimePlatform::LinuxPlayer;
        isEditor = false;
    }
}

} // namespace engine
