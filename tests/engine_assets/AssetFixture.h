/*
 * Writes a small content tree to disk, runs the packer over it and hands the result to tests. The
 * first call to Packed() does this work under a temporary folder named after the process id, and
 * later calls return the same object. Tests then read the packed files through the paths it holds,
 * so they share one output and should leave it unchanged. A failed pack shows up in result, which
 * is why a test checks result.ok before it reads a bundle.
 */
#pragma once
// A content folder with one asset of every kind, packed by the pack tool into a temporary
// folder once per test program.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"

namespace engine::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A path that cannot be opened gives an empty vector, not an error, because the stream iterator is
// then at its end from the start.
inline Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PackedContent {
    fs::path root;
    fs::path out;
    fs::path app;
    kest::pack::PackResult result;

    // Compares names exactly and returns null when none matches. The pointer leads into
    // result.bundles, so it is valid only as long as that vector is left alone.
    const kest::pack::BuiltBundle* Bundle(const std::string& name) const {
        for (const auto& b : result.bundles) {
            if (b.name == name) {
                return &b;
            }
        }
        return nullptr;
    }
    // Only joins the path and does not check that the file exists. Slashes in the name become
    // folders, as in bundles/assets/lua/main.txt.
    fs::path BundleFile(const std::string& name) const { return out / "bundles" / name; }
};

// The files refer to one another by path, so renaming one means changing the "$asset" entries that
// name it.
inline void WriteSampleContent(const fs::path& c) {
    using kest::pack::ContentFiles;
    ContentFiles::Write(c, "bundles.json", R"({
        "variants": ["cn", "en"],
        "bundles": [{"name": "ui/common.bundle", "folder": "assets/ui"}]
    })");
    ContentFiles::Write(c, "assets/lua/main.txt", "return 'main'");
    ContentFiles::Write(c, "assets/res/Icon.png", ContentFiles::Png(4, 2, 0x11223344));
    // The prefabs reach these images as sprites of common.spriteatlas in the same folder. No file
    // of that name is written here.
    ContentFiles::Write(c, "assets/res/atlas/common/icon_gold.png",
                        ContentFiles::Png(8, 8, 0xFFD700FF));
    ContentFiles::Write(c, "assets/res/atlas/common/icon_silver.png",
                        ContentFiles::Png(6, 10, 0xC0C0C0FF));
    ContentFiles::Write(c, "assets/sounds/click.wav", ContentFiles::Wav(2, 22050, 11025));
    ContentFiles::Write(c, "assets/shaders/gray.shader",
                        R"({"name": "zevedad/SpriteGray", "supported": true})");
    ContentFiles::Write(c, "assets/materials/gray.mat", R"({
        "shader": {"$asset": "assets/shaders/gray.shader"},
        "floats": {"_Amount": 0.5},
        "colors": {"_Color": [1, 0, 0, 1]},
        "vectors": {"_Wave": [1, 2, 3, 4]},
        "textures": {"_MainTex": {"$asset": "assets/res/icon.png", "type": "Texture2D"}},
        "keywords": ["USE_GRAY"]
    })");
    ContentFiles::Write(c, "assets/fonts/main.ttf", "not really a font");
    ContentFiles::Write(c, "assets/ui/panel.prefab", R"({
        "name": "Panel",
        "components": [{"type": "Image", "fields": {
            "sprite": {"$asset": "assets/res/atlas/common/common.spriteatlas", "sprite": "icon_gold"},
            "material": {"$asset": "assets/materials/gray.mat"}}}],
        "children": [{"name": "Label", "active": false, "components": [{"type": "Text",
            "fields": {"text": "hello"}}]}]
    })");
    ContentFiles::Write(c, "assets/ui/button.prefab", R"({"name": "Button"})");
    ContentFiles::Write(c, "assets/ui/holder.prefab", R"({"name": "Holder", "components": [
        {"type": "SpriteHolder", "fields": {"label": "gold", "sprite":
            {"$asset": "assets/res/atlas/common/common.spriteatlas", "sprite": "icon_gold"}}}],
        "children": [{"name": "Child"}]})");
    ContentFiles::Write(c, "assets/config/test.asset", R"({"type": "TestConfig", "fields": {
        "StartupFPS": 30, "title": "T", "unknown": 1,
        "icon": {"$asset": "assets/res/icon.png", "type": "Texture2D"}}})");
    ContentFiles::Write(c, "assets/scenes/battle.scene", R"({"objects": [{"name": "Map"},
        {"name": "Hero", "children": [{"name": "Weapon"}]}]})");
    // Both variants have the same key and differ in the value, so looking up "hi" shows which one
    // was loaded: "ni hao" for cn, "hello" for en.
    ContentFiles::Write(c, "assets/game/strings/strings.cn.asset",
                        R"({"type": "Strings", "fields": {"Keys": ["hi"], "Values": ["ni hao"]}})");
    ContentFiles::Write(c, "assets/game/strings/strings.en.asset",
                        R"({"type": "Strings", "fields": {"Keys": ["hi"], "Values": ["hello"]}})");
    ContentFiles::Write(c, "resources/AppConfig.asset",
                        R"({"type": "AppConfig", "fields": {"StartupFPS": 30}})");
    // Names its shader directly, while gray.mat points to a shader file through "$asset", so both
    // forms are covered.
    ContentFiles::Write(c, "resources/materials/SpriteGray.mat",
                        R"({"shader": "zevedad/SpriteGray", "floats": {"_Gray": 1}})");
    ContentFiles::Write(c, "streaming/channel_id.txt", "12");
}

inline const PackedContent& Packed() {
    static PackedContent packed = [] {
        PackedContent p;
        p.root = fs::temp_directory_path() / ("kest-assets-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by an earlier run could otherwise mix old files
        // into this one. A missing folder is not an error here.
        fs::remove_all(p.root);
        WriteSampleContent(p.root / "content");
        p.out = p.root / "out";
        p.app = p.root / "app.zip";
        // The output lies beside the content folder, not inside it, so the packer does not meet
        // its own output as input.
        p.result = kest::pack::ContentPacker::Pack({p.root / "content", p.out, false, p.app, {}});
        // This handler is registered before packed is fully initialised, so it runs after packed
        // has been destroyed. It therefore rebuilds the path from the process id, and the
        // expression must stay equal to the one for p.root.
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("kest-assets-" + std::to_string(::getpid())));
        });
        return p;
    }();
    return packed;
}

} // namespace engine::testing
