/*
 * Builds a small content tree in a temporary directory, packs it, and checks both the loose output
 * files and the archives read back through the engine's zip reader. The fixture writes three good
 * files; a test adds its own content before packing, so a failure points at what that test added.
 * Packing runs in process through ContentPacker, except in the last test, which starts the
 * command-line tool as a child process and needs KEST_BINARY_DIR to name the build tree. Outputs
 * stay under the test's own root, which is removed at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipDirectory.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"

namespace kest::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as an empty vector rather than an error, so callers assert
// that packing succeeded before they compare contents.
Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ContentPackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep parallel runs, and tests within one run,
        // out of each other's directories.
        root_ = fs::temp_directory_path() /
                ("kest-pack-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left this directory behind;
        // stale content would otherwise be packed too.
        fs::remove_all(root_);
        content_ = root_ / "content";
        ContentFiles::Write(content_, "assets/lua/main.txt", "return 1");
        ContentFiles::Write(content_, "assets/res/icon.png", ContentFiles::Png(2, 2, 0xFF0000FF));
        ContentFiles::Write(content_, "streaming/channel_id.txt", "3");
    }
    void TearDown() override { fs::remove_all(root_); }

    PackResult Pack(bool compress = false) {
        // PackOptions is filled by position: content, output directory, compress flag, application
        // archive, progress callback (empty here).
        return ContentPacker::Pack({content_, root_ / "out", compress, root_ / "app.zip", {}});
    }
    // Opens the whole file, from offset 0 with no length limit. An empty result covers both a file
    // that cannot be opened and one that gives no zip directory, so callers assert on it before
    // using Find.
    static std::optional<engine::ZipDirectory> Zip(const fs::path& p) {
        auto src = engine::FileByteSource::Open(p.string(), 0, std::nullopt);
        return src ? engine::ZipDirectory::Read(*src) : std::nullopt;
    }

    fs::path root_;
    fs::path content_;
};

TEST_F(ContentPackerTest, WritesPackageAndAppArchiveLayout) {
    std::vector<std::string> progress;
    PackOptions options{content_, root_ / "out", false, root_ / "app.zip",
                        [&](int done, int total, const std::string& item) {
                            EXPECT_LE(done, total);
                            // The callback holds a reference to this vector, which therefore has
                            // to outlive the Pack call.
                            progress.push_back(item);
                        }};
    const auto result = ContentPacker::Pack(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(progress.empty());
    ASSERT_EQ(result.bundles.back().name, "main");

    auto pkg = Zip(root_ / "out/main.pkg");
    ASSERT_TRUE(pkg);
    // Three records of a bundle must agree: the reported size, the stored entry in main.pkg and
    // the loose file under out/bundles.
    for (const auto& b : result.bundles) {
        const auto* e = pkg->Find(b.name);
        ASSERT_TRUE(e) << b.name;
        EXPECT_TRUE(e->IsStored()) << b.name;
        EXPECT_EQ(e->size, b.size);
        EXPECT_EQ(ReadAll(root_ / "out/bundles" / b.name).size(), b.size);
    }
    auto app = Zip(root_ / "app.zip");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->Find("main.pkg")->IsStored());
    EXPECT_TRUE(app->Find("resources.bundle")->IsStored());
    ASSERT_TRUE(app->Find("assets/channel_id.txt"));
    // The "streaming/" prefix is dropped in both places: the file becomes assets/channel_id.txt in
    // the application archive and StreamingAssets/channel_id.txt on disk.
    EXPECT_EQ(ReadAll(root_ / "out/StreamingAssets/channel_id.txt"), (Bytes{'3'}));

    // Packs again over the same output; only the compress flag differs, so an entry that is no
    // longer stored shows that the flag reached the package.
    ASSERT_TRUE(Pack(true).ok);
    auto packed = Zip(root_ / "out/main.pkg");
    ASSERT_TRUE(packed);
    EXPECT_FALSE(packed->Find("assets/lua/main.txt")->IsStored());
}

TEST_F(ContentPackerTest, BadInputNamesTheFileAndKeepsTheGoodOutput) {
    ASSERT_TRUE(Pack().ok);
    const Bytes goodPkg = ReadAll(root_ / "out/main.pkg");
    const Bytes goodApp = ReadAll(root_ / "app.zip");
    // A row adds one bad file to the good tree, and expect is a substring of the error. The
    // duplicate row relies on names being folded to lower case: assets/LUA/Main.txt becomes
    // assets/lua/main.txt, which the fixture already wrote.
    struct Case {
        const char* what;
        std::string file;
        std::string body;
        std::string expect; // in the message
    } cases[] = {
        {"missing reference", "assets/ui/a.prefab",
         R"({"name": "A", "components": [{"type": "Image", "fields":
            {"sprite": {"$asset": "assets/res/none.png"}}}]})",
         "a.prefab: missing referenced asset assets/res/none.png"},
        {"duplicate name", "assets/LUA/Main.txt", "x", "duplicate asset name assets/lua/main.txt"},
        {"unreadable image", "assets/res/broken.png", "not a png", "broken.png: unreadable image"},
        {"bad json", "assets/materials/m.mat", "{oops", "m.mat: bad JSON"},
        {"bad prefab", "assets/ui/b.prefab", R"({"components": [{"fields": {}}]})",
         "b.prefab: bad prefab"},
        {"data without type", "assets/data/d.asset", R"({"fields": {}})", "d.asset"},
        {"unreadable sound", "assets/sounds/s.wav", "RIFF", "s.wav: unreadable sound"},
        {"bad build map", "bundles.json", R"({"bundles": [{"name": "x"}]})", "bundles.json"},
        {"reserved bundle", "bundles.json",
         R"({"bundles": [{"name": "main", "folder": "assets/lua"}]})", "main"},
        {"scenes mixed", "bundles.json",
         R"({"bundles": [{"name": "mix.bundle", "folder": "assets"}]})", "mixes scenes"},
        {"escaping bundle name", "bundles.json",
         R"({"bundles": [{"name": "../../Escaped", "folder": "assets/lua"}]})",
         "bundles.json: bundle name \"../../escaped\""},
        {"drive letter bundle name", "bundles.json",
         R"({"bundles": [{"name": "C:/abs", "folder": "assets/lua"}]})", "bundles.json"},
        {"backslash bundle name", "bundles.json",
         R"({"bundles": [{"name": "ui\\..\\x", "folder": "assets/lua"}]})", "bundles.json"},
        {"empty part in bundle name", "bundles.json",
         R"({"bundles": [{"name": "ui//x", "folder": "assets/lua"}]})", "bundles.json"},
    };
    for (const auto& c : cases) {
        // The scene is valid in itself. The "scenes mixed" row needs it, because a bundle over the
        // folder "assets" then holds a scene next to ordinary assets.
        ContentFiles::Write(content_, "assets/scenes/s.scene", R"({"objects": []})");
        ContentFiles::Write(content_, c.file, c.body);
        const auto result = Pack();
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.error.find(c.expect), std::string::npos) << c.what << ": " << result.error;
        // Without this removal the next row would inherit the bad file, or a bundles.json, and
        // could fail for the wrong reason.
        fs::remove(content_ / c.file);
        fs::remove(content_ / "assets/scenes/s.scene");
        // A failed pack must leave both archives of the earlier good run byte for byte as they
        // were.
        EXPECT_EQ(ReadAll(root_ / "out/main.pkg"), goodPkg) << c.what;
        EXPECT_EQ(ReadAll(root_ / "app.zip"), goodApp) << c.what;
    }
    // From out/bundles, "../../escaped" would resolve to root_/escaped, so this is where a bundle
    // with that name would have landed.
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    // Looks only at the top level of out, where a failed run might leave its temporary files.
    for (const auto& e : fs::directory_iterator(root_ / "out")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST_F(ContentPackerTest, VariantsAndReferencesShapeTheBundles) {
    ContentFiles::Write(content_, "bundles.json", R"({"variants": ["en", "jp"],
        "bundles": [{"name": "ui.bundle", "folder": "assets/ui"}]})");
    ContentFiles::Write(content_, "assets/ui/a.prefab",
                        R"({"components": [{"type": "Image", "fields":
                            {"sprite": {"$asset": "Assets/Res/Icon.png", "type": "Sprite"}}}]})");
    ContentFiles::Write(content_, "assets/ui/b.prefab", R"({"name": "B"})");
    // The part before the extension is the variant: hello.en.txt becomes the asset
    // assets/text/hello.txt in the bundle assets/text/hello.txt.en. Both languages thus share one
    // asset name and differ only in their bundle.
    ContentFiles::Write(content_, "assets/text/hello.en.txt", "hello");
    ContentFiles::Write(content_, "assets/text/hello.jp.txt", "konnichiwa");
    const auto result = Pack();
    ASSERT_TRUE(result.ok) << result.error;
    std::map<std::string, BuiltBundle> byName;
    for (const auto& b : result.bundles) {
        // Indexing a map creates missing entries, so a bundle that was not built shows up below as
        // an empty asset list and a failed expectation, not as a crash.
        byName[b.name] = b;
    }
    ASSERT_TRUE(byName.contains("ui.bundle"));
    EXPECT_EQ(byName["ui.bundle"].assets,
              (std::vector<std::string>{"assets/ui/a.prefab", "assets/ui/b.prefab"}));
    // The prefab wrote the reference as Assets/Res/Icon.png. It still resolves, to a bundle named
    // after the icon's own lower-case path, since no rule in bundles.json covers that folder.
    EXPECT_EQ(byName["ui.bundle"].dependencies, std::vector<std::string>{"assets/res/icon.png"});
    EXPECT_EQ(byName["assets/text/hello.txt.en"].assets,
              std::vector<std::string>{"assets/text/hello.txt"});
    EXPECT_TRUE(byName.contains("assets/text/hello.txt.jp"));
    EXPECT_FALSE(byName.contains("assets/text/hello.txt"));
}

// Runs the tool through the shell and returns its exit code, or -1 if it did not exit normally.
// Arguments are wrapped in single quotes, so they may hold spaces but no single quote. Output is
// appended, which is why callers clear the string between runs.
int RunTool(const std::vector<std::string>& args, std::string& output) {
    std::string cmd = std::string(KEST_BINARY_DIR) + "/pack/pack/kest-pack";
    for (const auto& a : args) {
        cmd += " '" + a + "'";
    }
    cmd += " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        output += buf;
    }
    // pclose waits for the child and returns a wait status, not the exit code; the macros below
    // extract the code.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ContentPackerTest, CommandLineReportsProgressAndErrors) {
    std::string out;
    EXPECT_EQ(RunTool({content_.string(), (root_ / "cli").string()}, out), 0) << out;
    EXPECT_NE(out.find("main.pkg"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(root_ / "cli/main.pkg"));

    ContentFiles::Write(content_, "assets/res/bad.png", "xx");
    out.clear();
    // Exit code 1 means that packing failed, as opposed to 2 for wrong arguments below. Even with
    // --quiet the error must be printed.
    EXPECT_EQ(RunTool({content_.string(), (root_ / "cli").string(), "--quiet"}, out), 1);
    EXPECT_NE(out.find("kest-pack: error:"), std::string::npos) << out;
    EXPECT_NE(out.find("bad.png"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunTool({"only-one-argument"}, out), 2);
}

} // namespace
} // namespace kest::pack
