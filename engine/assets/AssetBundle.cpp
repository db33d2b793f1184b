/*
 * Opens asset bundles from a file or from memory, finds entries in their directories by name and
 * type, and turns the stored bytes into engine objects on demand. Every way of opening ends in
 * Open, which checks the header, the directory and an optional CRC before the bundle object
 * exists. Loading then runs from FindEntry to LoadEntry, which reads the payload range, has Decode
 * build the object and caches it by entry index. Decode can call back into loading, because
 * sprites, atlases and materials refer to other assets. Listed bundles share one process-wide
 * list, which drives the duplicate check and lookups across bundles. Unload ends loading from a
 * bundle and decides what becomes of the objects it made.
 */
#include "engine/assets/AssetBundle.h"

#include <algorithm>
#include <cctype>

#include <boost/json.hpp>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/DataAsset.h"
#include "engine/assets/Font.h"
#include "engine/assets/Material.h"
#include "engine/assets/Resources.h"
#include "engine/assets/Shader.h"
#include "engine/assets/SpriteAtlas.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Debug.h"
#include "engine/core/SceneManager.h"

namespace engine {
namespace {

namespace json = boost::json;

// Holds the listed bundles in the order they were opened. The list owns a reference to each, so
// such a bundle lives on without other owners until Unload takes it out. Being a function-local
// static, it is built on first use and does not depend on the initialization order of other
// globals.
std::vector<std::shared_ptr<AssetBundle>>& Loaded() {
    static std::vector<std::shared_ptr<AssetBundle>> loaded;
    return loaded;
}

// The size test must come first: std::equal gets no end for b and would read past it if b were
// shorter. The casts keep negative char values away from std::tolower, where they are undefined.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "assets/ui/icon.png" -> "icon": the object name the engine gives an asset.
std::string Stem(std::string_view path) {
    // Only the last dot splits off an extension, so "a/b.tar.gz" gives "b.tar". A file name whose
    // only dot is the first character, such as ".config", is kept whole, since cutting there would
    // leave an empty name.
    const auto slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = file.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

// Reports malformed input through error and an empty result, as the error_code overload does not
// throw for it. The depth limit is raised to 1024 because Boost.JSON's default of 32 would reject
// deeply nested documents.
std::optional<json::value> ParseJson(const std::vector<std::uint8_t>& bytes, std::string& error) {
    json::parse_options options;
    options.max_depth = 1024;
    std::error_code ec;
    json::value v =
        json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ec,
                    {}, options);
    if (ec) {
        error = "bad JSON: " + ec.message();
        return std::nullopt;
    }
    return v;
}

// Succeeds only for an array of exactly n numbers; a null v counts as failure. On failure out may
// be partly written: [1, "x"] with n = 2 stores 1 and then returns false, so callers must not use
// out unless this returned true.
bool ReadFloats(const json::value* v, float* out, std::size_t n) {
    if (v == nullptr || !v->is_array() || v->get_array().size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const json::value& x = v->get_array()[i];
        if (!x.is_number()) {
            return false;
        }
        out[i] = static_cast<float>(x.to_number<double>());
    }
    return true;
}

// A missing key and a value that is not a string both give the empty text, so callers test for
// empty to detect either.
std::string GetString(const json::object& obj, std::string_view key) {
    const json::value* v = obj.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Reads "rect" as x, y, width, height and requires it to lie inside the texture. On a 256x128
// texture [192, 96, 64, 32] passes, as it ends exactly at 256 and 128, while [200, 0, 64, 32]
// fails because 200 + 64 = 264. The outputs are assigned only after their own checks, so a bad
// pivot leaves rect already set.
bool ReadSpriteGeometry(const json::object& obj, Sprite::Rect& rect, Sprite::Pivot& pivot,
                        const Texture2D& texture) {
    float r[4];
    if (!ReadFloats(obj.if_contains("rect"), r, 4)) {
        return false;
    }
    if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0 || r[0] + r[2] > texture.width() ||
        r[1] + r[3] > texture.height()) {
        return false;
    }
    rect = {r[0], r[1], r[2], r[3]};
    // An absent pivot means the centre, but one that is present and malformed is an error and does
    // not fall back to this default.
    float p[2] = {0.5f, 0.5f};
    if (obj.contains("pivot") && !ReadFloats(obj.if_contains("pivot"), p, 2)) {
        return false;
    }
    pivot = {p[0], p[1]};
    return true;
}

} // namespace

// An empty type or "Object" accepts every entry. Otherwise the entry's own type name or the name
// of its kind must match, case included.
bool AssetEntryMatches(const BundleAssetEntry& entry, std::string_view type) {
    if (type.empty() || type == "Object" || type == entry.typeName ||
        type == AssetKindTypeName(entry.kind)) {
        return true;
    }
    // These kinds also answer to a broader type name: a request for Texture::kTypeName finds a
    // Texture2D entry. A new kind that should be loadable through a base type needs a case here.
    switch (entry.kind) {
    case AssetKind::Texture2D:
        return type == Texture::kTypeName;
    case AssetKind::Prefab:
        return type == Prefab::kTypeName;
    case AssetKind::Data:
        return type == DataAsset::kTypeName;
    default:
        return false;
    }
}

// The base class is initialized first, so it reads dir.bundleName before dir is moved into dir_.
AssetBundle::AssetBundle(std::shared_ptr<const ByteSource> source, std::uint64_t payloadStart,
                         BundleDirectory dir, std::string label)
    : Object(dir.bundleName), source_(std::move(source)), payloadStart_(payloadStart),
      dir_(std::move(dir)), label_(std::move(label)) {}

std::shared_ptr<AssetBundle> AssetBundle::Open(std::shared_ptr<const ByteSource> source,
                                               std::uint32_t crc, const std::string& label,
                                               bool listed) {
    // Runs ahead of every check, so it takes effect even when the open then fails.
    AssetLoadQueue::EnsureHooked();
    auto fail = [&](const std::string& why) -> std::shared_ptr<AssetBundle> {
        Debug::LogError("[AssetBundle] Failed to load " + label + ": " + why);
        return nullptr;
    };
    std::uint8_t head[kBundleHeaderSize];
    if (!source->ReadAt(0, head, sizeof head)) {
        return fail("truncated header");
    }
    std::string error;
    auto header = ParseBundleHeader(head, source->Size(), &error);
    if (!header) {
        return fail(error);
    }
    // The directory's size is known only from the header, so the header has to be parsed before
    // this buffer can be allocated.
    std::vector<std::uint8_t> table(header->directorySize);
    if (!source->ReadAt(kBundleHeaderSize, table.data(), table.size())) {
        return fail("truncated directory");
    }
    // Entry offsets count from here, the first byte after the directory; LoadEntry adds this value
    // to reach an entry in the source. The difference from totalSize is the payload length handed
    // to the directory parser.
    const std::uint64_t payloadStart = kBundleHeaderSize + header->directorySize;
    auto dir =
        ParseBundleDirectory(table, header->directoryCrc, header->totalSize - payloadStart, &error);
    if (!dir) {
        return fail(error);
    }
    // The flags come from the header, so they are copied over for isStreamedSceneAssetBundle,
    // which reads them from the directory.
    dir->flags = header->flags;
    // A crc of 0 means no check. Otherwise the checksum covers the first totalSize bytes, header
    // and directory included, but nothing that follows the bundle in the source. It is computed in
    // 64 KiB steps to avoid holding the whole bundle: 150000 bytes are read as 65536, 65536 and
    // 18928, each step continuing from the previous value.
    if (crc != 0) {
        std::uint32_t actual = 0;
        std::vector<std::uint8_t> chunk(1 << 16);
        for (std::uint64_t pos = 0; pos < header->totalSize;) {
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size(), header->totalSize - pos));
            if (!source->ReadAt(pos, chunk.data(), n)) {
                return fail("read error");
            }
            actual = Crc32(std::span(chunk.data(), n), actual);
            pos += n;
        }
        if (actual != crc) {
            return fail("CRC mismatch");
        }
    }
    // Duplicates are detected by the bundle name in the directory, not by path, so a copy of the
    // same bundle under another file name is refused too. Unlisted bundles skip this check and are
    // not seen by it.
    if (listed) {
        for (const auto& other : Loaded()) {
            if (other->bundleName() == dir->bundleName) {
                Debug::LogError("The AssetBundle '" + label +
                                "' can't be loaded because another AssetBundle with the same "
                                "files is already loaded.");
                return nullptr;
            }
        }
    }
    // The bundle's own range only: its offsets never reach past its end.
    std::shared_ptr<const ByteSource> range = source;
    if (header->totalSize != source->Size()) {
        range = std::make_shared<SubByteSource>(source, 0, header->totalSize);
    }
    auto bundle = std::make_shared<AssetBundle>(range, payloadStart, std::move(*dir), label);
    if (listed) {
        Loaded().push_back(bundle);
        // Scenes of the bundle load by path or by name through the scene manager.
        std::weak_ptr<AssetBundle> weak = bundle;
        // The paths are read from the new bundle because dir was moved into it above. The builder
        // holds only a weak pointer, so a registered scene does not keep its bundle alive. Unload
        // leaves the registration in place; a builder run after that logs an error and builds
        // nothing.
        for (const auto& path : bundle->dir_.scenePaths) {
            auto builder = [weak, path](Scene&) {
                auto owner = weak.lock();
                auto scene = owner && !owner->isUnloaded() ? owner->LoadSceneAsset(path) : nullptr;
                if (!scene) {
                    Debug::LogError("[AssetBundle] Scene " + path + " is not in a loaded bundle");
                    return;
                }
                scene->Build();
            };
            SceneManager::RegisterScene(path, builder);
            SceneManager::RegisterScene(Stem(path), builder);
        }
    }
    return bundle;
}

// The bundle is left out of the shared list: it may have the same name as a listed one, registers
// no scenes and is not searched when other bundles resolve references. The caller's pointer is
// what keeps it alive.
std::shared_ptr<AssetBundle> AssetBundle::OpenPrivate(std::shared_ptr<const ByteSource> source,
                                                      std::uint32_t crc, const std::string& label) {
    return Open(std::move(source), crc, label, false);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path,
                                                       std::uint64_t offset) {
    // The unsigned 0 selects the overload with a CRC and turns the check off.
    return LoadFromFile(path, 0u, offset);
}

// The bundle may start at offset inside a larger file and may be followed by other data, since
// Open limits itself to the size given in the header.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::uint32_t crc,
                                                       std::uint64_t offset) {
    std::string error;
    auto source = FileByteSource::Open(path, offset, std::nullopt, &error);
    if (!source) {
        Debug::LogError("[AssetBundle] Failed to load " + path + ": " + error);
        return nullptr;
    }
    return Open(std::move(source), crc, path, true);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes,
                                                         std::uint32_t crc) {
    return Open(std::make_shared<MemoryByteSource>(std::move(bytes)), crc, "memory", true);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path,
                                                                         std::uint64_t offset) {
    return LoadFromFileAsync(path, 0u, offset);
}

std::shared_ptr<AssetBundleCreateRequest>
AssetBundle::LoadFromFileAsync(const std::string& path, std::uint32_t crc, std::uint64_t offset) {
    auto request = std::make_shared<AssetBundleCreateRequest>(
        [path, crc, offset] { return LoadFromFile(path, crc, offset); });
    AssetLoadQueue::Add(request);
    return request;
}

std::shared_ptr<AssetBundleCreateRequest>
AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> bytes, std::uint32_t crc) {
    // The lambda's captures are const, so a vector captured directly could not be moved out.
    // Through the shared pointer the bytes reach LoadFromMemory without a copy. The callable is
    // therefore good for one run; a second would find the moved-from vector.
    auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    auto request = std::make_shared<AssetBundleCreateRequest>(
        [shared, crc] { return LoadFromMemory(std::move(*shared), crc); });
    AssetLoadQueue::Add(request);
    return request;
}

// Returns a copy, so a caller can unload bundles while walking the result, although Unload changes
// the list itself.
std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    return Loaded();
}

// Returns the index of the first match in directory order, or -1. Names ignore case but types do
// not, and entries sharing a name are told apart by type. Scenes are skipped; they are reached
// through LoadSceneAsset.
int AssetBundle::FindEntry(std::string_view name, std::string_view type) const {
    for (std::size_t i = 0; i < dir_.assets.size(); ++i) {
        const auto& e = dir_.assets[i];
        if (e.kind != AssetKind::Scene && EqualsNoCase(e.name, name) &&
            AssetEntryMatches(e, type)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::shared_ptr<Object> AssetBundle::LoadAsset(std::string_view name, std::string_view type) {
    if (unloaded_) {
        Debug::LogError("[AssetBundle] LoadAsset on an unloaded bundle: " + dir_.bundleName);
        return nullptr;
    }
    // A name that is not found gives null without a log entry, which lets ResolveReference probe
    // one bundle after another quietly.
    const int index = FindEntry(name, type);
    return index < 0 ? nullptr : LoadEntry(index);
}

// Expects an index into dir_.assets, which the callers take from their own search. Repeated loads
// return the same object while it is alive; one that was destroyed is decoded again and replaces
// the stale cache entry. A failure is logged but not cached, so the next request reads the payload
// again.
std::shared_ptr<Object> AssetBundle::LoadEntry(int index) {
    auto cached = cache_.find(index);
    if (cached != cache_.end() && IsAlive(cached->second)) {
        return cached->second;
    }
    const BundleAssetEntry& entry = dir_.assets[static_cast<std::size_t>(index)];
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entry.size));
    std::string error;
    std::shared_ptr<Object> asset;
    if (!source_->ReadAt(payloadStart_ + entry.offset, bytes.data(), bytes.size())) {
        error = "read error";
    } else {
        asset = Decode(entry, std::move(bytes), error);
    }
    if (!asset) {
        Debug::LogError("[AssetBundle] Cannot load asset " + entry.name + " from " +
                        dir_.bundleName + ": " + error);
        return nullptr;
    }
    // Looks the index up afresh, since Decode may have added other entries to the cache while
    // resolving what this asset refers to.
    cache_[index] = asset;
    return asset;
}

// Builds the object for one entry, or returns null with the reason in error, which LoadEntry logs.
// Objects that it refers to are loaded first, through the same cache, so two sprites cut from one
// texture entry share a single Texture2D.
std::shared_ptr<Object> AssetBundle::Decode(const BundleAssetEntry& entry,
                                            std::vector<std::uint8_t> bytes, std::string& error) {
    // These kinds are stored in their own formats and must be handled before the JSON parse below,
    // which would reject them. Text and font assets take over the buffer; the PNG and WAV decoders
    // only read it.
    switch (entry.kind) {
    case AssetKind::Text:
        return std::make_shared<TextAsset>(Stem(entry.name), std::move(bytes));
    case AssetKind::Font:
        return std::make_shared<Font>(Stem(entry.name), std::move(bytes));
    case AssetKind::Texture2D:
        return Texture2D::FromPng(Stem(entry.name), bytes, &error);
    case AssetKind::AudioClip:
        return AudioClip::FromWav(Stem(entry.name), bytes, &error);
    default:
        break;
    }
    auto parsed = ParseJson(bytes, error);
    if (!parsed) {
        return nullptr;
    }
    const json::object* obj = parsed->if_object();
    if (obj == nullptr) {
        error = "asset JSON is not an object";
        return nullptr;
    }
    switch (entry.kind) {
    case AssetKind::Sprite: {
        // The texture is looked up in this bundle only, unlike material references, which may
        // resolve elsewhere. The cast gives null for a missing texture, and the test below covers
        // that.
        auto texture = std::dynamic_pointer_cast<Texture2D>(
            LoadAsset(GetString(*obj, "texture"), "Texture2D"));
        Sprite::Rect rect;
        Sprite::Pivot pivot;
        if (!texture) {
            error = "sprite texture missing";
            return nullptr;
        }
        if (!ReadSpriteGeometry(*obj, rect, pivot, *texture)) {
            error = "bad sprite rectangle or pivot";
            return nullptr;
        }
        auto sprite = Sprite::Create(texture, rect, pivot);
        sprite->set_name(Stem(entry.name));
        return sprite;
    }
    case AssetKind::SpriteAtlas: {
        auto texture = std::dynamic_pointer_cast<Texture2D>(
            LoadAsset(GetString(*obj, "texture"), "Texture2D"));
        const json::value* sprites = obj->if_contains("sprites");
        if (!texture || sprites == nullptr || !sprites->is_array()) {
            error = "atlas texture or sprite list missing";
            return nullptr;
        }
        auto atlas = std::make_shared<SpriteAtlas>(Stem(entry.name));
        // A single sprite without a name or with a bad rectangle fails the whole atlas, so a
        // loaded atlas holds all the sprites its JSON lists.
        for (const auto& s : sprites->get_array()) {
            const json::object* so = s.if_object();
            Sprite::Rect rect;
            Sprite::Pivot pivot;
            if (so == nullptr || GetString(*so, "name").empty() ||
                !ReadSpriteGeometry(*so, rect, pivot, *texture)) {
                error = "bad atlas sprite";
                return nullptr;
            }
            auto sprite = Sprite::Create(texture, rect, pivot);
            sprite->set_name(GetString(*so, "name"));
            atlas->Add(std::move(sprite));
        }
        return atlas;
    }
    case AssetKind::Shader: {
        // The flag is optional, and a shader without it counts as supported.
        const json::value* supported = obj->if_contains("supported");
        std::string name = GetString(*obj, "name");
        if (name.empty()) {
            error = "shader without a name";
            return nullptr;
        }
        return std::make_shared<Shader>(std::move(name),
                                        supported == nullptr || supported->as_bool());
    }
    case AssetKind::Material: {
        auto material = std::make_shared<Material>(Stem(entry.name));
        std::shared_ptr<Shader> shader;
        std::string shaderName;
        // The shader is given either as a plain string, looked up by name, or as an asset
        // reference. With a string the name is passed to SetShader even if no shader was found; an
        // unresolved reference leaves both the name and the pointer empty.
        if (const json::value* s = obj->if_contains("shader")) {
            if (s->is_string()) {
                shaderName = std::string(s->get_string());
                shader = Shader::Find(shaderName);
            } else if (auto ref = AssetReference::From(*s)) {
                shader = std::dynamic_pointer_cast<Shader>(ResolveReference(*ref));
                shaderName = shader ? shader->name() : std::string();
            }
        }
        material->SetShader(shaderName, shader);
        // Applies a function to each member of an optional section. A section that is absent or
        // not an object is skipped, and the callbacks ignore values of the wrong shape, so a bad
        // property does not stop the material from loading.
        auto eachEntry = [&](const char* key, auto&& apply) {
            if (const json::value* v = obj->if_contains(key); v != nullptr && v->is_object()) {
                for (const auto& [k, val] : v->get_object()) {
                    apply(std::string(k), val);
                }
            }
        };
        eachEntry("floats", [&](const std::string& k, const json::value& v) {
            if (v.is_number()) {
                material->SetFloat(k, static_cast<float>(v.to_number<double>()));
            }
        });
        eachEntry("colors", [&](const std::string& k, const json::value& v) {
            Material::Vector4 c{};
            if (ReadFloats(&v, c.data(), 4)) {
                material->SetColor(k, c);
            }
        });
        eachEntry("vectors", [&](const std::string& k, const json::value& v) {
            Material::Vector4 c{};
            if (ReadFloats(&v, c.data(), 4)) {
                material->SetVector(k, c);
            }
        });
        eachEntry("textures", [&](const std::string& k, const json::value& v) {
            if (auto ref = AssetReference::From(v)) {
                // A reference that resolves to nothing, or to something other than a texture,
                // still sets the property, with a null texture.
                material->SetTexture(k, std::dynamic_pointer_cast<Texture>(ResolveReference(*ref)));
            }
        });
        if (const json::value* kw = obj->if_contains("keywords"); kw != nullptr && kw->is_array()) {
            for (const auto& k : kw->get_array()) {
                if (k.is_string()) {
                    material->EnableKeyword(std::string(k.get_string()));
                }
            }
        }
        return material;
    }
    case AssetKind::Prefab: {
        auto root = ObjectTemplate::FromJson(*parsed, &error);
        if (!root) {
            return nullptr;
        }
        // The name is worked out as a separate copy first, because the next statement moves root
        // away.
        std::string name = root->name.empty() ? Stem(entry.name) : root->name;
        return std::make_shared<Prefab>(std::move(name), std::move(*root), std::move(*parsed));
    }
    case AssetKind::Scene:
        // Scenes and manifests receive the full entry name, where most other kinds get only its
        // stem.
        return SceneAsset::FromJson(entry.name, *parsed, &error);
    case AssetKind::Data: {
        const json::value* fields = obj->if_contains("fields");
        const std::string type = GetString(*obj, "type");
        // Leaving out "fields" is allowed and means no fields; a value that is present but not an
        // object is an error.
        if (type.empty() || (fields != nullptr && !fields->is_object())) {
            error = "data asset without a type or with bad fields";
            return nullptr;
        }
        // Static so that both branches of the conditional below are lasting const objects and it
        // can yield a reference without copying the fields.
        static const json::object kNoFields;
        return DataAsset::Create(Stem(entry.name), type,
                                 fields != nullptr ? fields->get_object() : kNoFields, &error);
    }
    case AssetKind::Manifest:
        return AssetBundleManifest::FromJson(entry.name, *parsed, &error);
    default:
        error = "unknown asset kind";
        return nullptr;
    }
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name,
                                                                std::string_view type) {
    // The request holds a strong reference, so the bundle outlives it even if the caller drops its
    // own pointer. The bundle must already be owned by a shared_ptr, or shared_from_this throws.
    // The two views are copied into strings because their text may be gone by the time the
    // callable runs.
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    auto request = std::make_shared<AssetBundleRequest>(
        [self, name = std::string(name), type = std::string(type)] {
            std::vector<std::shared_ptr<Object>> out;
            if (auto asset = self->LoadAsset(name, type)) {
                out.push_back(std::move(asset));
            }
            // A failed load shows up as an empty list, not as a list with a null in it.
            return out;
        });
    AssetLoadQueue::Add(request);
    return request;
}

// Entries that fail to decode are logged by LoadEntry and left out, so the result can be shorter
// than the number of matches. An unloaded bundle gives an empty list without logging.
std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(std::string_view type) {
    std::vector<std::shared_ptr<Object>> out;
    if (unloaded_) {
        return out;
    }
    for (std::size_t i = 0; i < dir_.assets.size(); ++i) {
        const auto& e = dir_.assets[i];
        if (e.kind != AssetKind::Scene && AssetEntryMatches(e, type)) {
            if (auto asset = LoadEntry(static_cast<int>(i))) {
                out.push_back(std::move(asset));
            }
        }
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(std::string_view type) {
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    auto request = std::make_shared<AssetBundleRequest>(
        [self, type = std::string(type)] { return self->LoadAllAssets(type); });
    AssetLoadQueue::Add(request);
    return request;
}

// Scenes count here, although LoadAsset skips them, so true does not mean that LoadAsset will find
// the name.
bool AssetBundle::Contains(std::string_view name) const {
    return std::any_of(dir_.assets.begin(), dir_.assets.end(),
                       [&](const BundleAssetEntry& e) { return EqualsNoCase(e.name, name); });
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (const auto& e : dir_.assets) {
        // A name used by several entries, for instance with different types, is listed once. The
        // comparison is exact, so names that differ only in case both appear.
        if (e.kind != AssetKind::Scene &&
            std::find(names.begin(), names.end(), e.name) == names.end()) {
            names.push_back(e.name);
        }
    }
    return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    return dir_.scenePaths;
}

bool AssetBundle::isStreamedSceneAssetBundle() const {
    return (dir_.flags & kBundleFlagStreamedScenes) != 0;
}

// Accepts the full path or the bare name, ignoring case: "main" finds "scenes/Main.scene". The
// first match in directory order wins, so a bare name shared by two scenes gives the earlier one.
// It searches the asset entries, not dir_.scenePaths.
std::shared_ptr<SceneAsset> AssetBundle::LoadSceneAsset(std::string_view pathOrName) {
    if (unloaded_) {
        return nullptr;
    }
    for (std::size_t i = 0; i < dir_.assets.size(); ++i) {
        const auto& e = dir_.assets[i];
        if (e.kind == AssetKind::Scene &&
            (EqualsNoCase(e.name, pathOrName) || EqualsNoCase(Stem(e.name), pathOrName))) {
            return std::dynamic_pointer_cast<SceneAsset>(LoadEntry(static_cast<int>(i)));
        }
    }
    return nullptr;
}

// Asks the listed bundles in the order they were opened and takes the first that can deliver the
// scene; one whose entry fails to decode is passed over.
std::shared_ptr<SceneAsset> AssetBundle::FindSceneAsset(std::string_view pathOrName) {
    for (const auto& bundle : Loaded()) {
        if (auto scene = bundle->LoadSceneAsset(pathOrName)) {
            return scene;
        }
    }
    return nullptr;
}

// Searches this bundle, then the other listed bundles in opening order, then Resources. When the
// reference names a sprite, the path stands for its atlas, so the atlas is loaded first and the
// sprite is taken from it at the end.
std::shared_ptr<Object> AssetBundle::ResolveReference(const AssetReference& ref) {
    const std::string_view type =
        ref.sprite.empty() ? std::string_view(ref.type) : SpriteAtlas::kTypeName;
    // The flag is tested here because LoadAsset would log an error on an unloaded bundle.
    std::shared_ptr<Object> found = unloaded_ ? nullptr : LoadAsset(ref.path, type);
    if (!found) {
        for (const auto& bundle : Loaded()) {
            if (bundle.get() != this && (found = bundle->LoadAsset(ref.path, type))) {
                break;
            }
        }
    }
    if (!found) {
        found = Resources::Load(ref.path, type);
    }
    if (found && !ref.sprite.empty()) {
        auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(found);
        return atlas ? atlas->GetSprite(ref.sprite) : nullptr;
    }
    return found;
}

// Resolves a reference that has no bundle of its own. Starting from the oldest listed bundle
// covers them all, since ResolveReference goes on to the others and to Resources; with none
// listed, only Resources is asked.
std::shared_ptr<Object> ResolveAssetReference(const AssetReference& ref) {
    const auto& loaded = Loaded();
    if (!loaded.empty()) {
        return loaded.front()->ResolveReference(ref);
    }
    const std::string_view type =
        ref.sprite.empty() ? std::string_view(ref.type) : SpriteAtlas::kTypeName;
    auto found = Resources::Load(ref.path, type);
    if (found && !ref.sprite.empty()) {
        auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(found);
        return atlas ? atlas->GetSprite(ref.sprite) : nullptr;
    }
    return found;
}

// Runs once; later calls return at the flag. The cached objects are either destroyed, even if
// others still hold pointers to them, or handed to Resources so that they stay usable after the
// bundle is gone.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    auto& loaded = Loaded();
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [this](const auto& b) { return b.get() == this; }),
                 loaded.end());
    // The objects are moved out and the cache emptied before any of them is destroyed or handed
    // on, so the bundle keeps no references of its own.
    std::vector<std::shared_ptr<Object>> objects;
    for (auto& [index, obj] : cache_) {
        objects.push_back(std::move(obj));
    }
    cache_.clear();
    source_.reset();
    if (unloadAllLoadedObjects) {
        for (auto& obj : objects) {
            Object::Destroy(obj.get());
        }
    } else {
        Resources::KeepUntilUnused(std::move(objects));
    }
}

// A use count of 1 means that only the cache holds the object, so erasing it frees it; a later
// load decodes it again. If an object dropped here held the last outside reference to one the loop
// has already passed, that one stays until the next call.
int AssetBundle::DropUnusedAssets() {
    int dropped = 0;
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.use_count() == 1) {
            it = cache_.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

} // namespace engine
