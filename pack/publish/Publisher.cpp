/*
 * Turns a content folder, or one that is already packed, into the folder tree a content server
 * hands to clients. Main parses the command line into options for Publish, which packs if needed,
 * copies and hashes the bundles, writes their list, builds the Lua script library and finally
 * writes config.xml. Each step runs only if the one before it succeeded, and the first failure
 * returns with its message in the result. Files already written by then stay in the server folder,
 * but config.xml is not yet replaced.
 */
#include "pack/publish/Publisher.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#include <boost/json.hpp>

#include "common/AtomicFile.h"
#include "common/DigestText.h"
#include "engine/assets/BundleFormat.h"
#include "pack/pack/BundleWriter.h"
#include "pack/pack/ContentPacker.h"

namespace kest::pack {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::string Lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Characters that would end an attribute value or a tag in the client's XML scanner.
bool XmlSafe(std::string_view s) {
    // The NUL needs its own search, since the character list is a C string and would end at it.
    return s.find_first_of("\"'<>") == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// The name is used as a folder directly under android and, unescaped, as an XML attribute value.
// So 1.0.3 passes, while an empty string, "..", a/b and anything with a space or quote are
// refused.
bool SafeFolderName(const std::string& s) {
    return !s.empty() && s != "." && s != ".." &&
           s.find_first_of("/\\:?#%\"'<> ") == std::string::npos;
}

bool ReadBytes(const fs::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Hashes and counts in one pass with a 1 MiB buffer, so large bundles are not held in memory. hex
// and size are filled even when a read error makes the result false, so callers must check it
// first.
bool Md5HexOfFile(const fs::path& path, std::string& hex, std::uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    std::vector<char> buffer(1 << 20);
    size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count. A 2.5 MiB file arrives as 1, 1 and 0.5 MiB.
        if (n > 0) {
            EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
            size += static_cast<std::uint64_t>(n);
        }
    }
    // Reaching the end of the file sets eof and fail but not bad, so bad singles out a real I/O
    // error.
    const bool bad = in.bad();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    char two[3];
    hex.clear();
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return !bad;
}

bool CopyAtomically(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    // An error here is not checked because copy_file overwrites ec; a folder that could not be
    // made shows up as a failed copy.
    fs::create_directories(to.parent_path(), ec);
    const fs::path temp = to.string() + ".publishing";
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temp, to, ec);
    }
    if (ec) {
        // The message is built before the remove, which reuses ec.
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Tests lead and continuation bit patterns, where n is the number of continuation bytes the lead
// byte calls for. For E2 82 AC, E2 >> 4 is 14, so n is 2; 82 and AC both give 2 when shifted right
// by 6, and i moves on by 3. Empty input passes.
bool ValidUtf8(const std::vector<std::uint8_t>& b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        std::size_t n = 0;
        if (c >= 0x80) {
            if ((c >> 5) == 6) {
                n = 1;
            } else if ((c >> 4) == 14) {
                n = 2;
            } else if ((c >> 3) == 30) {
                n = 3;
            } else {
                return false;
            }
        }
        // Stops a sequence cut off by the end of the data before b[i + k] reads past it: with just
        // E2 82, 0 + 2 >= 2 holds.
        if (i + n >= b.size() && n > 0) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b[i + k] >> 6) != 2) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

} // namespace

std::string Publisher::DigestText(const std::vector<std::uint8_t>& bytes) {
    // Without the namespace this would find the member of the same name and call itself.
    return kest::DigestText(bytes);
}

// Writes one line per switch in key order, as the map sorts them. Nothing is escaped here, so ids
// and values must have been checked beforehand, as Publish does.
std::string Publisher::ConfigXml(const std::map<std::string, std::string>& switches) {
    std::string xml = "<Resource>\n";
    for (const auto& [id, value] : switches) {
        xml += "\t<Resource ID=\"" + id + "\" Value=\"" + value + "\" />\n";
    }
    xml += "</Resource>\n";
    return xml;
}

// Appends one chunk per .txt or .lua file, without clearing out. For battle/Main.lua the path is
// battle.main and the key is main, so files in different folders can share a key but still differ
// in path.
bool Publisher::CollectChunks(const fs::path& dir, std::vector<Chunk>& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = "no Lua folder " + dir.string();
        return false;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory()) {
                // Skipping the entry alone would still descend into a hidden folder; this must be
                // set before the iterator advances.
                it.disable_recursion_pending();
            }
            continue;
        }
        const std::string ext = Lower(it->path().extension().string());
        if (it->is_regular_file() && (ext == ".txt" || ext == ".lua")) {
            files.push_back(it->path());
        }
    }
    // A listing error also ends the loop, so without this check a partial set of scripts would
    // pass as complete.
    if (ec) {
        error = "cannot list " + dir.string() + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting gives the same files the same order in the library
    // on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Chunk chunk;
        fs::path rel = fs::relative(file, dir).replace_extension();
        std::string path = Lower(rel.generic_string());
        std::replace(path.begin(), path.end(), '/', '.');
        chunk.path = path;
        chunk.key = Lower(file.stem().string());
        if (!ReadBytes(file, chunk.bytes)) {
            error = "cannot read " + file.string();
            return false;
        }
        out.push_back(std::move(chunk));
    }
    return true;
}

// Serializes the chunks as a JSON asset and wraps it in a one-asset bundle, returning the bundle's
// bytes. Chunk order is kept.
std::vector<std::uint8_t> Publisher::BuildScriptLibrary(const std::vector<Chunk>& chunks) {
    json::array list;
    for (const auto& c : chunks) {
        json::object entry;
        entry["key"] = c.key;
        entry["path"] = c.path;
        if (ValidUtf8(c.bytes)) {
            // Script bytes take one of two forms: a string when they pass the UTF-8 test,
            // otherwise an array of numbers, so that bytes 1B FF become 27 and 255. An empty
            // script becomes an empty string.
            entry["luaByte"] = std::string(c.bytes.begin(), c.bytes.end());
        } else {
            json::array bytes;
            for (auto b : c.bytes) {
                bytes.push_back(b);
            }
            entry["luaByte"] = std::move(bytes);
        }
        list.push_back(std::move(entry));
    }
    json::object asset{{"type", "LuaScriptsSheet"},
                       {"fields", json::object{{"list", std::move(list)}}}};
    const std::string text = json::serialize(asset);
    BundleWriter writer("lualib");
    writer.AddAsset("lualib", engine::AssetKind::Data, "LuaScriptsSheet",
                    std::vector<std::uint8_t>(text.begin(), text.end()));
    return writer.Finish();
}

// Checks the names that end up in paths and XML before touching the disk. result.ok stays false
// until the very end, so any early return counts as a failure, even if result.bundles is already
// filled.
PublishResult Publisher::Publish(const PublishOptions& options) {
    PublishResult result;
    auto say = [&](const std::string& line) {
        if (options.progress) {
            options.progress(line);
        }
    };
    if (!SafeFolderName(options.patchVersion)) {
        result.error =
            "the patch version must be one plain folder name: '" + options.patchVersion + "'";
        return result;
    }
    for (const auto& [id, value] : options.switches) {
        // The patch version needs no such check because SafeFolderName already bars quotes and
        // angle brackets. A value may hold spaces or be empty; an id may not.
        if (id.empty() || !XmlSafe(id) || !XmlSafe(value) || id.find(' ') != std::string::npos) {
            result.error = "switch not writable to config.xml: " + id + "=" + value;
            return result;
        }
    }
    std::error_code ec;
    // A bundles subfolder marks the input as already packed. Otherwise, including when the path
    // does not exist, it is treated as a content folder and goes to the packer.
    const bool packed = fs::is_directory(options.input / "bundles", ec);
    fs::path build;
    fs::path bundlesDir = options.input / "bundles";
    if (!packed) {
        std::random_device rd;
        // The process id and a random number keep concurrent runs out of each other's build
        // folders.
        build = fs::temp_directory_path() /
                ("kest-publish-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        PackOptions pack;
        pack.contentDir = options.input;
        pack.outDir = build;
        pack.compress = options.compress;
        auto packedResult = ContentPacker::Pack(pack);
        if (!packedResult.ok) {
            result.error = packedResult.error;
            // Removed by hand because the cleanup object does not exist yet at this point.
            fs::remove_all(build, ec);
            return result;
        }
        bundlesDir = build / "bundles";
        say("packed " + std::to_string(packedResult.bundles.size()) + " bundles");
    }
    // Deletes the temporary build on every return from here on. For input that was already packed,
    // build is empty and nothing is deleted; bundlesDir must never be put here, as it would then
    // be the caller's own folder.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code e;
            if (!dir.empty()) {
                fs::remove_all(dir, e);
            }
        }
    } cleanup{build};

    const fs::path android = options.serverDir / "android";
    const fs::path patchDir = android / options.patchVersion;

    // 1. Bundle files.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(bundlesDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    if (ec || files.empty()) {
        result.error = "no bundles in " + bundlesDir.string();
        return result;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        PublishedBundle b;
        // One string serves as both the path below the patch folder and the name in the list, so
        // they cannot drift apart. bundles/ui/menu becomes main/ui/menu.
        b.asset = "main/" + fs::relative(file, bundlesDir).generic_string();
        if (!XmlSafe(b.asset)) {
            result.error = "bundle name not writable to the list: " + b.asset;
            return result;
        }
        if (!Md5HexOfFile(file, b.hash, b.size)) {
            result.error = "cannot read " + file.string();
            return result;
        }
        if (!CopyAtomically(file, patchDir / b.asset, result.error)) {
            return result;
        }
        result.bundles.push_back(std::move(b));
    }
    say("wrote " + std::to_string(result.bundles.size()) + " bundles to " + patchDir.string());

    // 2. The bundle list.
    std::string list = "<Assets Version=\"" + options.patchVersion + "\">\n";
    for (const auto& b : result.bundles) {
        list += "\t<Bundle Asset=\"" + b.asset + "\" Hash=\"" + b.hash + "\" Size=\"" +
                std::to_string(b.size) + "\"  />\n";
    }
    list += "</Assets>\n";
    // Written after the copies, so the list names only bundles that are already in place.
    if (!WriteFileAtomically(patchDir / "AssetBundles.xml", list, &result.error)) {
        return result;
    }

    // 3. The script library and its digest.
    std::map<std::string, std::string> switches;
    switches["Patch"] = options.patchVersion;
    if (options.scriptLibrary) {
        // The default also applies to packed input. If that has no assets/lua folder, publishing
        // fails unless luaDir is set or the script library is turned off.
        const fs::path luaDir =
            !options.luaDir.empty() ? options.luaDir : options.input / "assets" / "lua";
        std::vector<Chunk> chunks;
        if (!CollectChunks(luaDir, chunks, result.error)) {
            return result;
        }
        const auto library = BuildScriptLibrary(chunks);
        // Taken from the same bytes that are written below, so the digest file matches the
        // library.
        result.luaDigest = DigestText(library);
        result.luaChunks = static_cast<int>(chunks.size());
        // The library goes first, and || skips the digest file if that write fails, so a new
        // digest is not announced for a library that was not written.
        if (!WriteFileAtomically(android / "Lua" / "lualib.unity3d", library, &result.error) ||
            !WriteFileAtomically(android / "Lua" / "LuaVersion.txt", result.luaDigest,
                                 &result.error)) {
            return result;
        }
        switches["RemoteLua"] = "1";
        say("wrote the script library (" + std::to_string(chunks.size()) + " chunks, digest " +
            result.luaDigest + ")");
    }

    // 4. config.xml last: it is what makes clients switch to the new patch.
    for (const auto& [id, value] : options.switches) {
        // Applied last, so the caller's switches override Patch and RemoteLua set above.
        switches[id] = value;
    }
    const std::string config = ConfigXml(switches);
    if (!WriteFileAtomically(android / "config.xml", config, &result.error)) {
        return result;
    }
    say("wrote " + (android / "config.xml").string());
    result.ok = true;
    return result;
}

// Expects the arguments without program name or subcommand. Returns 0 on success or help, 1 if
// publishing fails and 2 for a bad command line.
int Publisher::Main(int argc, char** argv) {
    auto usage = [] {
        std::fprintf(
            stderr,
            "usage: kest-pack publish <content-dir|packed-dir> <server-dir> --patch VERSION\n"
            "         [--switch KEY=VALUE]... [--no-lua] [--lua DIR] [--compress] [--quiet]\n"
            "  Writes android/config.xml, android/VERSION/AssetBundles.xml with the bundles\n"
            "  under android/VERSION/main/, and android/Lua/lualib.unity3d with\n"
            "  android/Lua/LuaVersion.txt. See docs/publishing.md.\n");
        return 2;
    };
    PublishOptions options;
    bool quiet = false;
    int positional = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--patch" && i + 1 < argc) {
            options.patchVersion = argv[++i];
        } else if (arg == "--switch" && i + 1 < argc) {
            const std::string kv = argv[++i];
            const auto eq = kv.find('=');
            // Splits at the first equals sign: A=b=c gives key A and value b=c, and A= gives an
            // empty value. A missing sign or an empty key is refused, and repeating a key replaces
            // its earlier value.
            if (eq == std::string::npos || eq == 0) {
                return usage();
            }
            options.switches[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else if (arg == "--no-lua") {
            options.scriptLibrary = false;
        } else if (arg == "--lua" && i + 1 < argc) {
            options.luaDir = argv[++i];
        } else if (arg == "--compress") {
            options.compress = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.starts_with("--") && positional == 0) {
            options.input = arg;
            ++positional;
        } else if (!arg.starts_with("--") && positional == 1) {
            options.serverDir = arg;
            ++positional;
        } else {
            // An option that lacks its value also lands here, because its branch requires a
            // following argument.
            return usage();
        }
    }
    if (positional != 2 || options.patchVersion.empty()) {
        return usage();
    }
    if (!quiet) {
        options.progress = [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        };
    }
    const auto result = Publish(options);
    if (!result.ok) {
        std::fprintf(stderr, "kest-pack publish: error: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}

} // namespace kest::pack
