#pragma once
// Application paths and identity. Set from the command line or the environment so tests
// can point them at temporary folders.
#include <string>
#include <vector>

namespace engine {

enum class RuntimePlatform { Android, IPhonePlayer, LinuxPlayer, WindowsEditor, LinuxEditor };

class Application {
public:
    // Writable folder kept across runs (preferences, log, patch, script library).
    static std::string persistentDataPath;
    // Packaged streaming assets; may be a URL-like "jar:file://<archive>!/assets" form
    // when they lie inside the application archive.
    static std::string streamingAssetsPath;
    // The application's own data folder (the desktop form keeps "main.pkg" here).
    static std::string dataPath;
    static std::string temporaryCachePath;
    // The application archive (the Android form), or empty.
    static std::string archivePath;

    static RuntimePlatform platform;
    static bool isEditor;
    static bool runInBackground;
    static int targetFrameRate;
    static std::string version;
    static std::string identifier;

    // Requests the frame loop to stop after the current frame.
    static void Quit(int exitCode = 0);
    static bool IsQuitRequested();
    static int ExitCode();
    static void ResetQuit();

    // Fills the paths from the environment: KEST_PERSISTENT_DATA, KEST_STREAMING_ASSETS,
    // KEST_DATA_PATH, KEST_TEMP_CACHE, KEST_ARCHIVE, KEST_PLATFORM (android|linux|editor).
    static void InitFromEnvironment();

    // Reads options of the form --persistent-data=PATH, --streaming-assets=PATH,
    // --data-path=PATH, --temp-cache=PATH, --archive=PATH, --platform=android|linux|editor,
    // --target-frame-rate=N (the same settings as the environment, which they override).
    // Returns the arguments it did not take (argv[0] excluded); all are kept in
    // commandLineArgs.
    static std::vector<std::string> SetCommandLine(int argc, const char* const* argv);
    static std::vector<std::string> commandLineArgs;

private:
    static void SetPlatform(const std::string& platformName);
};

class Screen {
public:
    static constexpr int NeverSleep = -1;
    static int sleepTimeout;
    static int width;
    static int height;
    static float dpi;
};

} // namespace engine
