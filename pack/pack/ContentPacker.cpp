/*
 * Turns a content folder into asset bundles, a manifest bundle, a resources bundle, a zip package
 * and, if asked, an app archive. The build map comes first, because scanning and bundle naming use
 * its variants, atlas folders and rules. Scan yields assets, Run groups them by bundle and indexes
 * them by path, and Encode turns an asset into bundle entries plus the references from which
 * bundle dependencies are worked out. Output is written from the encoded buffers in a fixed order,
 * since the packages read back files written before them. Errors travel as exceptions up to Pack.
 */
#include "pack/pack/ContentPacker.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include <boost/json.hpp>
#include <openssl/evp.h>

#include "common/SafeRelativePath.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleFormat.h"
#include "engine/assets/Prefab.h"
#include "engine/assets/Texture2D.h"
#include "pack/pack/AtlasBuilder.h"
#include "pack/pack/BundleWriter.h"
#include "pack/pack/PackError.h"
#include "pack/pack/ZipWriter.h"

namespace kest::pack {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using engine::AssetKind;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBuildMapName = "bundles.json";
// Reserved: Run refuses a rule or a content bundle with this name.
constexpr const char* kManifestBundle = "main";

std::string Lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips slashes at both ends, so "/assets/ui/" becomes "assets/ui". Rule folders need this form
// because Run adds the separating slash itself. Text made of slashes alone becomes empty.
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    while (!s.empty() && s.front() == '/') {
        s.erase(s.begin());
    }
    return s;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PackError(path.string() + ": cannot read");
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw PackError(path.string() + ": cannot read");
    }
    return bytes;
}

Bytes ToBytes(const json::value& v) {
    const std::string s = json::serialize(v);
    return Bytes(s.begin(), s.end());
}

// Parses without throwing the library's own exceptions; a syntax error comes back in ec and leaves
// as a PackError that names the file.
json::value ParseJson(const Bytes& bytes, const fs::path& file) {
    json::parse_options options;
    // Boost.JSON stops at a depth of 32 by default, which nested object trees can exceed.
    // CollectReferences uses the same limit of 1024.
    options.max_depth = 1024;
    std::error_code ec;
    json::value v =
        json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ec,
                    {}, options);
    if (ec) {
        throw PackError(file.string() + ": bad JSON: " + ec.message());
    }
    return v;
}

std::string Md5Hex(const Bytes& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) {
        throw PackError("MD5 failed");
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first, so 0x4f becomes "4f"; a 16-byte digest gives 32 characters.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Expects the extension in lower case with its dot. Anything not listed, including no extension,
// becomes Text and is packed as raw bytes.
AssetKind KindOf(const std::string& ext) {
    if (ext == ".png")
        return AssetKind::Texture2D;
    if (ext == ".wav")
        return AssetKind::AudioClip;
    if (ext == ".mat")
        return AssetKind::Material;
    if (ext == ".shader")
        return AssetKind::Shader;
    if (ext == ".ttf" || ext == ".otf")
        return AssetKind::Font;
    if (ext == ".prefab")
        return AssetKind::Prefab;
    if (ext == ".scene")
        return AssetKind::Scene;
    if (ext == ".asset")
        return AssetKind::Data;
    return AssetKind::Text;
}

struct BuildMap {
    std::vector<std::string> variants;
    struct Rule {
        std::string name;
        std::string folder;
    };
    // Order matters: Run takes the first rule whose folder holds the asset.
    std::vector<Rule> rules;
    // Unset means that Scan looks for atlas folders by itself; a list that is present but empty
    // means there are none.
    std::optional<std::vector<std::string>> atlases; // explicit atlas folders
};

// A content folder without a build map is valid and gives no variants, no rules and automatic
// atlas folders. Names and folders are trimmed and lower-cased here because they are compared with
// lower-case asset paths.
BuildMap ReadBuildMap(const fs::path& contentDir) {
    BuildMap map;
    const fs::path file = contentDir / kBuildMapName;
    if (!fs::exists(file)) {
        return map;
    }
    const json::value v = ParseJson(ReadFile(file), file);
    const json::object* root = v.if_object();
    if (root == nullptr) {
        throw PackError(file.string() + ": not a JSON object");
    }
    // A missing key gives an empty list; a key of the wrong type or an empty entry stops the
    // build.
    auto strings = [&](const char* key) {
        std::vector<std::string> out;
        if (const json::value* list = root->if_contains(key)) {
            if (!list->is_array()) {
                throw PackError(file.string() + ": \"" + key + "\" is not an array");
            }
            for (const auto& s : list->get_array()) {
                if (!s.is_string() || s.get_string().empty()) {
                    throw PackError(file.string() + ": \"" + key + "\" holds a non-text entry");
                }
                out.push_back(Lower(Trim(std::string(s.get_string()))));
            }
        }
        return out;
    };
    map.variants = strings("variants");
    // Tested separately because the helper returns an empty list for a missing key too, and the
    // two cases mean different things to Scan.
    if (root->contains("atlases")) {
        map.atlases = strings("atlases");
    }
    if (const json::value* bundles = root->if_contains("bundles")) {
        if (!bundles->is_array()) {
            throw PackError(file.string() + ": \"bundles\" is not an array");
        }
        for (const auto& b : bundles->get_array()) {
            const json::object* o = b.if_object();
            // Both pointers stay null when the entry is not an object, so the one test below
            // covers that case as well.
            const json::value* name = o != nullptr ? o->if_contains("name") : nullptr;
            const json::value* folder = o != nullptr ? o->if_contains("folder") : nullptr;
            if (name == nullptr || !name->is_string() || folder == nullptr ||
                !folder->is_string() || Trim(std::string(name->get_string())).empty()) {
                throw PackError(file.string() + ": a bundle needs a \"name\" and a \"folder\"");
            }
            std::string bundle = Lower(Trim(std::string(name->get_string())));
            // The name becomes a file under the output folder and an entry of main.pkg.
            if (!IsSafeRelativePath(bundle, EmptyParts::Refused)) {
                throw PackError(file.string() + ": bundle name \"" + bundle +
                                "\" must be a relative path without \"..\", \"\\\" or empty parts");
            }
            map.rules.push_back(
                {std::move(bundle), Lower(Trim(std::string(folder->get_string())))});
        }
    }
    return map;
}

// One asset of the content, before encoding.
struct Asset {
    std::string path;    // lower case, variant suffix removed
    std::string variant; // empty for none
    // The source file, or the source folder in the case of an atlas, where it serves error
    // messages only.
    fs::path file;
    AssetKind kind = AssetKind::Text;
    // Left empty by Scan; Run fills it in once the rules have been checked.
    std::string bundle;
    std::vector<fs::path> atlasImages; // a sprite atlas made of these files
};

// Entries one asset contributes to its bundle.
struct Encoded {
    struct Entry {
        std::string name;
        AssetKind kind;
        std::string typeName;
        Bytes bytes;
    };
    std::vector<Entry> entries;
    // May hold duplicates; Run gathers the target bundles in a set.
    std::vector<std::string> references; // asset paths
};

// An empty sprite means that the asset as a whole is referenced.
struct Reference {
    std::string path;
    std::string sprite;
};

// Finds {"$asset": ...} objects, lower-cases their paths in place and collects them.
void CollectReferences(json::value& v, std::vector<Reference>& out, int depth = 0) {
    if (depth > 1024) {
        return;
    }
    if (json::object* o = v.if_object()) {
        // For {"$asset": "Assets/UI/Icons.spriteatlas", "sprite": "ok"} the path becomes
        // "assets/ui/icons.spriteatlas", in the JSON value too, so that the stored text matches
        // the lower-case asset names. The sprite name keeps its case. Other members of such an
        // object are not searched.
        if (json::value* ref = o->if_contains("$asset"); ref != nullptr && ref->is_string()) {
            std::string path = Lower(std::string(ref->get_string()));
            *ref = path;
            Reference r{path, {}};
            if (const json::value* s = o->if_contains("sprite"); s != nullptr && s->is_string()) {
                r.sprite = std::string(s->get_string());
            }
            out.push_back(std::move(r));
            return;
        }
        for (auto& [k, child] : *o) {
            CollectReferences(child, out, depth + 1);
        }
    } else if (json::array* a = v.if_array()) {
        for (auto& child : *a) {
            CollectReferences(child, out, depth + 1);
        }
    }
}

class Packer {
public:
    // Keeps a reference, so the options must outlive the packer.
    explicit Packer(const PackOptions& options) : options_(options) {}

    PackResult Run();

private:
    // Counts before reporting, so the first call reports 1. The number of calls in a full run has
    // to match total_, which Run computes ahead.
    void Step(const std::string& item) {
        ++done_;
        if (options_.progress) {
            options_.progress(done_, total_, item);
        }
    }
    std::vector<Asset> Scan(const fs::path& root, const std::string& prefix, bool resources);
    Encoded Encode(const Asset& asset,
                   const std::map<std::string, std::vector<const Asset*>>& index, bool resources);

    const PackOptions& options_;
    BuildMap map_;
    int done_ = 0;
    int total_ = 0;
};

// Lists the assets below root in a stable order; a missing folder gives an empty list. The prefix
// goes in front of the names, so "UI/A.png" under the assets folder becomes "assets/ui/a.png".
// With resources set, atlases and variants are not looked for and names lose their extension.
std::vector<Asset> Packer::Scan(const fs::path& root, const std::string& prefix, bool resources) {
    std::vector<Asset> assets;
    if (!fs::is_directory(root)) {
        return assets;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename().string().starts_with(".")) {
            // A hidden folder is skipped with its contents; without this call the iterator would
            // still descend into it.
            if (it->is_directory()) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    // Directory iteration order is unspecified, so sorting keeps asset order, and with it bundle
    // contents, the same between runs.
    std::sort(files.begin(), files.end());

    std::set<std::string> atlasFolders;
    if (!resources) {
        if (map_.atlases) {
            atlasFolders.insert(map_.atlases->begin(), map_.atlases->end());
        } else {
            // Without an explicit list, a folder directly below one named "atlas" becomes an
            // atlas. For "assets/ui/atlas/icons/a.png" the file's folder is
            // "assets/ui/atlas/icons", its parent ends in "/atlas", and so the folder is added.
            // Images directly in "atlas" or deeper than one level down are ordinary textures.
            for (const auto& f : files) {
                const std::string rel =
                    Lower(prefix + fs::relative(f.parent_path(), root).generic_string());
                const auto slash = rel.rfind('/');
                const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
                if (parent == "atlas" || parent.ends_with("/atlas")) {
                    atlasFolders.insert(rel);
                }
            }
        }
    }

    // Keyed by path and variant, so variants of one asset can stand side by side, while names that
    // differ only in case collide.
    std::map<std::pair<std::string, std::string>, fs::path> seen;
    std::map<std::string, Asset> atlases;
    for (const auto& f : files) {
        std::string rel = Lower(prefix + fs::relative(f, root).generic_string());
        const std::string folder =
            rel.substr(0, rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/'));
        std::string ext = Lower(f.extension().string());
        // Only the PNG files of an atlas folder join the atlas; other files there go on as
        // ordinary assets.
        if (!resources && atlasFolders.contains(folder) && ext == ".png") {
            // The first image creates the entry and later ones set the same values again. The
            // folder "assets/ui/atlas/icons" gives the asset path
            // "assets/ui/atlas/icons/icons.spriteatlas", which is the path references have to use.
            Asset& atlas = atlases[folder];
            const std::string base = folder.substr(folder.rfind('/') + 1);
            atlas.path = folder + "/" + base + ".spriteatlas";
            atlas.kind = AssetKind::SpriteAtlas;
            atlas.file = root / fs::relative(f.parent_path(), root);
            atlas.atlasImages.push_back(f);
            continue;
        }
        Asset a;
        a.file = f;
        a.kind = KindOf(ext);
        // "name.en.txt" is the en variant of "name.txt".
        const std::string stemWithVariant = Lower(f.stem().string());
        const auto dot = stemWithVariant.rfind('.');
        // A suffix counts only if the build map lists it; otherwise "name.v2.txt" keeps its full
        // name.
        if (dot != std::string::npos && !resources) {
            const std::string suffix = stemWithVariant.substr(dot + 1);
            if (std::find(map_.variants.begin(), map_.variants.end(), suffix) !=
                map_.variants.end()) {
                a.variant = suffix;
                // For "assets/name.en.txt" the 11 characters of the file name are cut off, leaving
                // "assets/", and then "name" and ".txt" are added back.
                const std::string dir =
                    rel.substr(0, rel.size() - Lower(f.filename().string()).size());
                rel = dir + stemWithVariant.substr(0, dot) + ext;
            }
        }
        if (resources) {
            // This makes "icon.png" and "icon.txt" in one folder the same name, which the
            // duplicate check below refuses.
            rel = rel.substr(0, rel.size() - ext.size()); // built-in names have no extension
        }
        a.path = rel;
        // A failed emplace leaves the first file in the map, so the message can name both.
        auto [it, inserted] = seen.emplace(std::make_pair(a.path, a.variant), f);
        if (!inserted) {
            throw PackError(f.string() + ": duplicate asset name " + a.path + " (also " +
                            it->second.string() + ")");
        }
        assets.push_back(std::move(a));
    }
    for (auto& [folder, atlas] : atlases) {
        // Atlas paths are made up rather than read from disk, so a real file may already hold the
        // same name. The check waits until all files have been entered.
        if (seen.contains({atlas.path, ""})) {
            throw PackError(atlas.file.string() + ": duplicate asset name " + atlas.path);
        }
        assets.push_back(std::move(atlas));
    }
    return assets;
}

// Turns one asset into the entries stored in its bundle and checks it on the way. The index
// decides which references are valid: for resources it holds resources only, so a built-in asset
// cannot refer to one from the assets folder.
Encoded Packer::Encode(const Asset& a,
                       const std::map<std::string, std::vector<const Asset*>>& index,
                       bool resources) {
    Encoded out;
    const std::string file = a.file.string();
    // Lower-cases the paths inside v as a side effect, so it has to run before v is serialized.
    auto checkRefs = [&](json::value& v) {
        std::vector<Reference> refs;
        CollectReferences(v, refs);
        for (const auto& r : refs) {
            auto it = index.find(r.path);
            if (it == index.end()) {
                throw PackError(file + ": missing referenced asset " + r.path);
            }
            if (!r.sprite.empty()) {
                // The front of the list is the asset without a variant, if there is one, so
                // sprites are checked against that one.
                const Asset* target = it->second.front();
                const bool found = std::any_of(
                    target->atlasImages.begin(), target->atlasImages.end(),
                    [&](const fs::path& p) { return Lower(p.stem().string()) == r.sprite; });
                if (target->kind != AssetKind::SpriteAtlas || !found) {
                    throw PackError(file + ": missing referenced sprite " + r.sprite + " in " +
                                    r.path);
                }
            }
            out.references.push_back(r.path);
        }
    };
    if (a.kind == AssetKind::SpriteAtlas) {
        std::vector<AtlasImage> images;
        for (const auto& p : a.atlasImages) {
            std::string error;
            auto tex = engine::Texture2D::FromPng("", ReadFile(p), &error);
            if (!tex) {
                throw PackError(p.string() + ": unreadable image: " + error);
            }
            images.push_back(
                {Lower(p.stem().string()), tex->width(), tex->height(), tex->pixels()});
        }
        AtlasResult packed = AtlasBuilder::Build(std::move(images), a.path);
        json::array sprites;
        for (const auto& pl : packed.placements) {
            sprites.push_back(json::object{{"name", pl.name},
                                           {"rect", json::array{pl.x, pl.y, pl.width, pl.height}},
                                           {"pivot", json::array{0.5, 0.5}}});
        }
        // Texture and atlas share one name and are told apart by kind; the atlas JSON points to
        // its texture by that same name.
        out.entries.push_back({a.path, AssetKind::Texture2D, "Texture2D", std::move(packed.png)});
        out.entries.push_back({a.path, AssetKind::SpriteAtlas, "SpriteAtlas",
                               ToBytes(json::object{{"texture", a.path}, {"sprites", sprites}})});
        return out;
    }
    Bytes bytes = ReadFile(a.file);
    const std::string typeName(engine::AssetKindTypeName(a.kind));
    switch (a.kind) {
    case AssetKind::Texture2D: {
        std::string error;
        // Decoding proves the image readable and supplies its size for the sprite, which covers
        // the whole picture. The original file bytes are stored, not a new encoding.
        auto tex = engine::Texture2D::FromPng("", bytes, &error);
        if (!tex) {
            throw PackError(file + ": unreadable image: " + error);
        }
        const json::object sprite{{"texture", a.path},
                                  {"rect", json::array{0, 0, tex->width(), tex->height()}},
                                  {"pivot", json::array{0.5, 0.5}}};
        out.entries.push_back({a.path, AssetKind::Texture2D, typeName, std::move(bytes)});
        out.entries.push_back({a.path, AssetKind::Sprite, "Sprite", ToBytes(sprite)});
        return out;
    }
    case AssetKind::AudioClip: {
        std::string error;
        // Decoded for the check alone; the file's own bytes are stored after the switch.
        if (!engine::AudioClip::FromWav("", bytes, &error)) {
            throw PackError(file + ": unreadable sound: " + error);
        }
        break;
    }
    case AssetKind::Text:
    case AssetKind::Font:
        break;
    // The remaining kinds are JSON. They are parsed, checked and written out again, so the bundle
    // holds the text with rewritten reference paths, not the source bytes.
    default: {
        json::value v = ParseJson(bytes, a.file);
        if (!v.is_object()) {
            throw PackError(file + ": not a JSON object");
        }
        std::string error;
        std::string entryType = typeName;
        if (a.kind == AssetKind::Prefab && !engine::ObjectTemplate::FromJson(v, &error)) {
            throw PackError(file + ": bad prefab: " + error);
        }
        if (a.kind == AssetKind::Scene && !engine::SceneAsset::FromJson(a.path, v, &error)) {
            throw PackError(file + ": bad scene: " + error);
        }
        if (a.kind == AssetKind::Shader) {
            const json::value* name = v.get_object().if_contains("name");
            if (name == nullptr || !name->is_string() || name->get_string().empty()) {
                throw PackError(file + ": shader without a \"name\"");
            }
        }
        if (a.kind == AssetKind::Data) {
            const json::value* type = v.get_object().if_contains("type");
            const json::value* fields = v.get_object().if_contains("fields");
            if (type == nullptr || !type->is_string() || type->get_string().empty() ||
                (fields != nullptr && !fields->is_object())) {
                throw PackError(file + ": a data asset needs a \"type\" and object \"fields\"");
            }
            // A data asset is stored under the type named in its file, not under the general name
            // of its kind. "fields" may be left out.
            entryType = std::string(type->get_string());
        }
        checkRefs(v);
        (void)resources;
        out.entries.push_back({a.path, a.kind, entryType, ToBytes(v)});
        return out;
    }
    }
    // Reached by sounds, texts and fonts, whose bytes go in unchanged and which hold no
    // references.
    out.entries.push_back({a.path, a.kind, typeName, std::move(bytes)});
    return out;
}

PackResult Packer::Run() {
    PackResult result;
    const fs::path& content = options_.contentDir;
    if (!fs::is_directory(content)) {
        throw PackError(content.string() + ": content folder not found");
    }
    // Must come before the first Scan, which reads variants and atlas folders from map_.
    map_ = ReadBuildMap(content);

    // Assets and their bundles.
    std::vector<Asset> assets = Scan(content / "assets", "assets/", false);
    std::set<std::string> assetPaths;
    for (const auto& a : assets) {
        assetPaths.insert(a.path);
    }
    for (const auto& rule : map_.rules) {
        // An asset that no rule covers gets a bundle named after its own path, so a rule with that
        // name would merge unrelated assets.
        if (rule.name == kManifestBundle || assetPaths.contains(rule.name)) {
            throw PackError((content / kBuildMapName).string() + ": bundle name " + rule.name +
                            " is taken");
        }
    }
    for (auto& a : assets) {
        std::string base = a.path;
        for (const auto& rule : map_.rules) {
            // The added slash keeps the folder "assets/ui" from taking in "assets/uikit/a.png".
            // Rule folders therefore start with "assets/", like the asset paths.
            if (a.path.starts_with(rule.folder + "/")) {
                base = rule.name;
                break;
            }
        }
        // A rule named "ui" puts plain assets in the bundle "ui" and their en variants in "ui.en".
        a.bundle = a.variant.empty() ? base : base + "." + a.variant;
    }
    std::map<std::string, std::vector<const Asset*>> index; // path -> assets, base first
    std::map<std::string, std::vector<const Asset*>> bundles;
    for (const auto& a : assets) {
        // These pointers point into the assets vector, which must not grow or be reordered from
        // here on.
        index[a.path].push_back(&a);
        bundles[a.bundle].push_back(&a);
    }
    for (auto& [path, list] : index) {
        // Puts the asset without a variant first and sorts the others by variant. Encode and the
        // dependency step take front() as the target of a reference.
        std::stable_sort(list.begin(), list.end(), [](const Asset* x, const Asset* y) {
            return x->variant.empty() != y->variant.empty() ? x->variant.empty()
                                                            : x->variant < y->variant;
        });
    }
    if (bundles.contains(kManifestBundle)) {
        throw PackError(bundles[kManifestBundle].front()->file.string() +
                        ": bundle name main is reserved for the manifest");
    }
    // A bundle name must not be a folder of another (both become paths in the package).
    for (const auto& [name, list] : bundles) {
        // Tries each leading folder of the name: "ui/icons/big" is checked against "ui" and then
        // "ui/icons".
        for (auto slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            if (bundles.contains(name.substr(0, slash))) {
                throw PackError(list.front()->file.string() + ": bundle " + name +
                                " lies inside bundle " + name.substr(0, slash));
            }
        }
    }

    std::vector<Asset> resources = Scan(content / "resources", "", true);
    std::map<std::string, std::vector<const Asset*>> resourceIndex;
    for (const auto& r : resources) {
        resourceIndex[r.path].push_back(&r);
    }
    const fs::path streaming = content / "streaming";
    std::vector<fs::path> streamingFiles;
    if (fs::is_directory(streaming)) {
        // Streaming files are copied as they are, hidden ones included, with no renaming or
        // lower-casing.
        for (const auto& e : fs::recursive_directory_iterator(streaming)) {
            if (e.is_regular_file()) {
                streamingFiles.push_back(e.path());
            }
        }
        std::sort(streamingFiles.begin(), streamingFiles.end());
    }
    // One step per content bundle, then resources, the bundle folder, main.pkg and the streaming
    // files, plus the app archive if there is one. Adding or removing a Step call means changing
    // this sum.
    total_ = static_cast<int>(bundles.size()) + 4 + (options_.appArchive ? 1 : 0);

    // Encode everything in memory first: any bad input stops the build before a write.
    engine::AssetBundleManifest manifest;
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& [name, list] : bundles) {
        BundleWriter writer(name);
        std::set<std::string> deps;
        BuiltBundle built;
        built.name = name;
        for (const Asset* a : list) {
            Encoded enc = Encode(*a, index, false);
            for (const auto& ref : enc.references) {
                // A reference leads to the bundle of the base asset even where variants exist.
                // References within the same bundle add no dependency, and the set removes repeats
                // and keeps the order stable.
                const std::string& target = index.at(ref).front()->bundle;
                if (target != name) {
                    deps.insert(target);
                }
            }
            for (auto& e : enc.entries) {
                if (e.kind == AssetKind::Scene) {
                    writer.AddScene(e.name, std::move(e.bytes));
                } else {
                    writer.AddAsset(e.name, e.kind, e.typeName, std::move(e.bytes));
                }
            }
            built.assets.push_back(a->path);
            // Tested after each asset, so the message names the file that first made the mix.
            if (writer.hasScenes() && writer.hasAssets()) {
                throw PackError(a->file.string() + ": bundle " + name +
                                " mixes scenes and other assets");
            }
        }
        for (const auto& d : deps) {
            writer.AddDependency(d);
            built.dependencies.push_back(d);
        }
        Bytes bytes = writer.Finish();
        built.hash = Md5Hex(bytes);
        built.size = bytes.size();
        // Whether the bundle counts as a variant is read from its first asset. This has to happen
        // before built is moved into the result below.
        manifest.Add(name, {built.hash, built.dependencies, !list.front()->variant.empty()});
        files.emplace_back(name, std::move(bytes));
        result.bundles.push_back(std::move(built));
        Step(name);
    }
    {
        // Built after the content bundles because it records their hashes. Its own hash appears in
        // the result but not in the manifest.
        BundleWriter writer(kManifestBundle);
        writer.AddAsset("AssetBundleManifest", AssetKind::Manifest, "AssetBundleManifest",
                        ToBytes(manifest.ToJson()));
        Bytes bytes = writer.Finish();
        BuiltBundle built;
        built.name = kManifestBundle;
        built.hash = Md5Hex(bytes);
        built.size = bytes.size();
        built.assets.push_back("AssetBundleManifest");
        files.emplace_back(kManifestBundle, std::move(bytes));
        result.bundles.push_back(std::move(built));
    }
    Bytes resourcesBundle;
    {
        BundleWriter writer("resources");
        for (const auto& r : resources) {
            // Binding to the entries member keeps the whole temporary alive for the loop. The
            // references are dropped here: Encode has already checked them, and resources share
            // one bundle.
            for (auto& e : Encode(r, resourceIndex, true).entries) {
                if (e.kind == AssetKind::Scene) {
                    throw PackError(r.file.string() + ": scenes cannot be built-in resources");
                }
                writer.AddAsset(e.name, e.kind, e.typeName, std::move(e.bytes));
            }
        }
        resourcesBundle = writer.Finish();
    }
    Step("resources");

    // Write: the bundle folder is staged and swapped in whole.
    const fs::path out = options_.outDir;
    fs::create_directories(out);
    const std::string pid = std::to_string(::getpid());
    // Staging inside the output folder keeps the rename below on one file system as a rule, and
    // the process id keeps parallel runs from sharing a folder.
    const fs::path staging = out / ("bundles.tmp-" + pid);
    fs::remove_all(staging);
    for (const auto& [name, bytes] : files) {
        WriteFileAtomically(staging / name, bytes);
    }
    const fs::path bundleDir = out / "bundles";
    const fs::path old = out / ("bundles.old-" + pid);
    // A rename cannot replace a folder that has contents, so the previous one is moved aside first
    // and deleted only once the new one is in place. On a first build there is nothing to move,
    // and remove_all accepts a missing path.
    if (fs::exists(bundleDir)) {
        fs::rename(bundleDir, old);
    }
    fs::rename(staging, bundleDir);
    fs::remove_all(old);
    Step("bundles");

    ZipWriter pkg(out / "main.pkg");
    for (const auto& [name, bytes] : files) {
        // Reads from the final folder, so packaging has to follow the swap.
        pkg.AddFile(name, bundleDir / name,
                    options_.compress ? ZipWriter::Method::Deflate : ZipWriter::Method::Store);
    }
    // The app archive takes main.pkg from disk, so the package must be committed before that step.
    pkg.Commit();
    Step("main.pkg");

    WriteFileAtomically(out / "resources.bundle", resourcesBundle);
    for (const auto& f : streamingFiles) {
        WriteFileAtomically(out / "StreamingAssets" / fs::relative(f, streaming), ReadFile(f));
    }
    Step("StreamingAssets");

    if (options_.appArchive) {
        ZipWriter app(*options_.appArchive);
        // Stored without a further compression pass, whatever options_.compress says.
        app.AddFile("main.pkg", out / "main.pkg", ZipWriter::Method::Store);
        app.AddFile("resources.bundle", out / "resources.bundle", ZipWriter::Method::Store);
        for (const auto& f : streamingFiles) {
            // A streaming file "video/a.bin" becomes "assets/video/a.bin" in the archive. It is
            // read from the content folder, not from the copy in the output.
            app.AddFile("assets/" + fs::relative(f, streaming).generic_string(), f,
                        ZipWriter::Method::Deflate);
        }
        app.Commit();
        Step(options_.appArchive->string());
    }
    result.ok = true;
    return result;
}

} // namespace

// Uses a new Packer for each call, so no counts or rules carry over. A PackError or file system
// error becomes a result with ok false, the message and no bundles, even if some bundles were
// already encoded; other exceptions reach the caller.
PackResult ContentPacker::Pack(const PackOptions& options) {
    try {
        return Packer(options).Run();
    } catch (const PackError& e) {
        return PackResult{false, e.what(), {}};
    } catch (const fs::filesystem_error& e) {
        return PackResult{false, e.what(), {}};
    }
}

} // namespace kest::pack
