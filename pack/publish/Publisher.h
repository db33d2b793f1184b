#pragma once
// Writes the content server's folder for one patch version:
//   android/config.xml                     the server switches ("Patch" among them)
//   android/<patch>/AssetBundles.xml       hash and size of every bundle
//   android/<patch>/main/<bundle>          the bundle files
//   android/Lua/lualib.unity3d             the script library (one script sheet)
//   android/Lua/LuaVersion.txt             the library's digest text
// Files are written beside their targets and renamed into place, bundles first, then
// the list, the library and its digest, and config.xml last, so a client that reads
// the folder while it is being published never sees a list naming missing files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kest::pack {

struct PublishOptions {
    // A content folder (packed first) or the output folder of kest-pack (with bundles/).
    std::filesystem::path input;
    std::filesystem::path serverDir;
    std::string patchVersion;
    // Server switches written to config.xml besides "Patch" (for example "Debug" = "1").
    std::map<std::string, std::string> switches;
    // Build the script library from the content's Lua files (assets/lua/**.txt|.lua);
    // also switches "RemoteLua" on unless a switch says otherwise.
    bool scriptLibrary = true;
    // Folder of Lua files when the input is packed output (defaults to <input>/assets/lua
    // for a content folder).
    std::filesystem::path luaDir;
    bool compress = false;
    std::function<void(const std::string& line)> progress;
};

struct PublishedBundle {
    std::string asset; // list name: "main/" + bundle name
    std::string hash;  // MD5 hex of the file
    std::uint64_t size = 0;
};

struct PublishResult {
    bool ok = false;
    std::string error;
    std::vector<PublishedBundle> bundles;
    std::string luaDigest; // empty without a library
    int luaChunks = 0;
};

class Publisher {
public:
    static PublishResult Publish(const PublishOptions& options);

    // The script library bundle for these chunks (key, path, source bytes).
    struct Chunk {
        std::string key;
        std::string path;
        std::vector<std::uint8_t> bytes;
    };
    static std::vector<std::uint8_t> BuildScriptLibrary(const std::vector<Chunk>& chunks);
    // The Lua files under dir as chunks: key = lower-case file name without extension,
    // path = lower-case module path ("ui/main.txt" -> "ui.main").
    static bool CollectChunks(const std::filesystem::path& dir, std::vector<Chunk>& out,
                              std::string& error);
    // Each MD5 byte in upper-case hex without a leading zero (what the client compares).
    static std::string DigestText(const std::vector<std::uint8_t>& bytes);
    static std::string ConfigXml(const std::map<std::string, std::string>& switches);

    // "kest-pack publish ..." (args after "publish"); returns the exit code.
    static int Main(int argc, char** argv);
};

} // namespace kest::pack
