/*
 * Runs ResourceManager against real packages built from one small content set, packed once stored
 * and once compressed. Tests point the engine's paths at a package, initialise the manager,
 * request assets and then check the returned operations, the manager's counters and exact log
 * lines. Async requests move on as Frame or Tick runs, so the number of frames between a request
 * and a check is often part of what is tested. The manager is static, so each test relies on
 * EngineTest's teardown to leave it shut down for the next.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/assets/DataAsset.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneManager.h"
#include "resources/PhysFS.h"
#include "resources/PhysFS_DLL.h"
#include "tests/resources/ResourceFixture.h"

namespace kest {
namespace {

using namespace kest::testing;

constexpr const char* kPlain = "assets/ui/plain.txt";
constexpr const char* kHello = "assets/ui/hello.txt";
constexpr const char* kHolder = "assets/ui/holder.asset";
constexpr const char* kMid = "assets/ui/mid.asset";
constexpr const char* kIcon = "assets/ui/icon.png";
constexpr const char* kLevel = "assets/scenes/level1.scene";

// The dependency chain holder to mid to icon sets the expected counts below: loading holder brings
// in three bundles. The hello text has a base form and the variants en and cn, listed in
// bundles.json; its source hello.en.txt ends up in the bundle named hello.txt.en.
std::vector<std::pair<std::string, std::string>> Content() {
    const auto png = pack::ContentFiles::Png(2, 2, 0xff0000ff);
    return {
        {"bundles.json", R"({"variants": ["en", "cn"]})"},
        {kPlain, "plain"},
        {kHello, "hello-base"},
        {"assets/ui/hello.en.txt", "hello-en"},
        {"assets/ui/hello.cn.txt", "hello-cn"},
        {kIcon, std::string(png.begin(), png.end())},
        {kMid, R"({"type": "Holder", "fields": {"icon": {"$asset": "assets/ui/icon.png"}}})"},
        {kHolder, R"({"type": "Holder", "fields": {"mid": {"$asset": "assets/ui/mid.asset"}}})"},
        {kLevel, R"({"objects": [{"name": "LevelRoot"}]})"},
    };
}

// Shares the packed folders between its tests, so a test that alters a package must work on a
// copy. Fixtures derived from this one inherit the suite setup, which runs again for each of them
// and starts from an emptied folder.
class ResourceManagerTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        suite_ = fs::temp_directory_path() / ("kest-rm-suite-" + std::to_string(::getpid()));
        fs::remove_all(suite_);
        // The stored package also gets an app.zip, which the archive form needs; the deflated one
        // has none.
        stored_ = Pack(suite_, "stored", Content(), false, true);
        deflated_ = Pack(suite_, "deflated", Content(), true, false);
    }
    static void TearDownTestSuite() { fs::remove_all(suite_); }

    // The desktop form over the stored package.
    void Start(const std::string& locale = "") {
        // The path and the locale have to be in place before Initialize, which mounts the package.
        engine::Application::dataPath = stored_.string();
        ResourceManager::SetLocale(locale);
        ResourceManager::Initialize();
    }

    static std::string Loaded() {
        std::string out;
        ResourceManager::LoadedAssetBundlesCount(false);
        return out;
    }

    // As a member it exists before SetUp and until after TearDown, so messages from both are
    // recorded as well.
    LogCapture log_;
    static inline fs::path suite_;
    static inline fs::path stored_;
    static inline fs::path deflated_;
};

// ---- package location --------------------------------------------------------------------

struct FormCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* label;
    engine::RuntimePlatform platform;
    bool compressed;
};

class PackageFormTest : public ResourceManagerTest,
                        public ::testing::WithParamInterface<FormCase> {};

TEST_P(PackageFormTest, MountsThePackageAndLoadsWithDependencies) {
    const FormCase& c = GetParam();
    engine::Application::platform = c.platform;
    const fs::path out = c.compressed ? deflated_ : stored_;
    engine::Application::dataPath = out.string();
    // Set in each case, though only the Android case is expected to mount it. The desktop cases
    // show that it is ignored there.
    engine::Application::archivePath = (stored_ / "app.zip").string();
    ResourceManager::Initialize();

    std::string expectedPath = (out / "main.pkg").string();
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (c.platform == engine::RuntimePlatform::Android) {
        expectedPath = engine::Application::archivePath;
        // Reads the expected offset and size from the archive itself, so the check does not depend
        // on how the packer lays it out. A size equal to main.pkg on disk fits an entry kept
        // uncompressed, which can be mounted in place at its offset.
        ASSERT_EQ(PhysFS_DLL::ZIP_get_file_offset_length(expectedPath.c_str(), "main.pkg", &offset,
                                                         &size),
                  1);
        EXPECT_GT(offset, 0u);
        EXPECT_EQ(size, fs::file_size(stored_ / "main.pkg"));
    }
    EXPECT_EQ(ResourceManager::PackagePath(), expectedPath);
    // In the desktop cases offset and size are still 0, and the log line must say so.
    EXPECT_EQ(log_.Count("m_PackagePath  ___ " + expectedPath + "  Offset:" +
                             std::to_string(offset) + "  Size:" + std::to_string(size),
                         0),
              1);
    EXPECT_EQ(log_.Count("[ResourceManager] Mount: " + expectedPath, 0), 1);

    // The mixed-case request must resolve to the lower-case bundle name.
    auto op = ResourceManager::LoadAssetSync("Assets/UI/Plain.txt");
    EXPECT_EQ(TextOf(op->GetAsset()), "plain");
    EXPECT_EQ(op->BundleName(), kPlain);
    auto holder = ResourceManager::LoadAssetSync(kHolder);
    ASSERT_NE(holder->GetAsset(), nullptr);
    // The holder, both dependencies and the plain text.
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 4);
}

// The compressed package runs in the desktop form only, because app.zip exists only beside the
// stored one.
INSTANTIATE_TEST_SUITE_P(
    Forms, PackageFormTest,
    ::testing::Values(FormCase{"Desktop", engine::RuntimePlatform::LinuxPlayer, false},
                      FormCase{"DesktopDeflated", engine::RuntimePlatform::LinuxPlayer, true},
                      FormCase{"Android", engine::RuntimePlatform::Android, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ResourceManagerTest, ExplicitFormAndPresetPathWin) {
    engine::Application::archivePath = (stored_ / "app.zip").string();
    // SetUp chose the LinuxPlayer platform, which mounts a plain file under Auto, so an archive
    // path here proves that the explicit form wins.
    ResourceManager::SetPackageForm(PackageForm::Archive);
    ResourceManager::Initialize();
    EXPECT_EQ(ResourceManager::PackagePath(), engine::Application::archivePath);
    EXPECT_GT(ResourceManager::PackageOffset(), 0u);
    ResourceManager::Deinitialize();
    // Shutting down also clears the package path, so the second half has to preset it again.
    EXPECT_EQ(ResourceManager::PackagePath(), "");

    ResourceManager::SetPackagePath((stored_ / "main.pkg").string());
    ResourceManager::Initialize();
    EXPECT_EQ(ResourceManager::PackagePath(), (stored_ / "main.pkg").string());
    // A preset path is used as it stands, from offset 0, even though the archive form was asked
    // for earlier in this test.
    EXPECT_EQ(ResourceManager::PackageOffset(), 0u);
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kPlain)->GetAsset()), "plain");
}

TEST_F(ResourceManagerTest, MountFailureIsAnErrorOutsideTheEditorAndAWarningInIt) {
    engine::Application::dataPath = (temp_ / "nowhere").string();
    ResourceManager::Initialize();
    const std::string text =
        "[ResourceManager] Failed to mount: " + (temp_ / "nowhere/main.pkg").string();
    EXPECT_EQ(log_.Count(text, 2), 1);
    // A failed mount does not undo the start: the manager counts as initialised and accepts
    // requests.
    EXPECT_TRUE(ResourceManager::IsInitialized());
    // The manifest is fetched by the first load and not by Initialize, so its error is absent here
    // and appears once after the request below.
    EXPECT_EQ(log_.Count("[ResourceManager] Failed to load AssetBundleManifest", 2), 0);
    // Loads go on without a manifest: the bundle is simply missing.
    auto op = ResourceManager::LoadAssetSync(kPlain);
    EXPECT_EQ(op->GetAsset(), nullptr);
    EXPECT_EQ(log_.Count("[ResourceManager] Failed to load AssetBundleManifest", 2), 1);
    EXPECT_EQ(log_.Count("[ResourceManager] [Sync]assets/ui/plain.txt file not exists", 1), 1);

    engine::Application::isEditor = true;
    // The same failure is logged at level 1 instead of 2 once isEditor is set, and Mount reports
    // it by returning false.
    EXPECT_FALSE(ResourceManager::Mount((temp_ / "missing.pkg").string(), true, 0, 0, "x"));
    EXPECT_EQ(
        log_.Count("[ResourceManager] Failed to mount: " + (temp_ / "missing.pkg").string(), 1), 1);
}

TEST_F(ResourceManagerTest, PatchDirectoryInFrontHidesThePackagedBundle) {
    // Packed only to obtain a bundle file with other contents; the loose file under "bundles" is
    // what gets copied.
    const fs::path patchOut = Pack(temp_, "patch", {{kPlain, "patched"}});
    const std::string patchDir = ResourceManager::PatchDirectory();
    EXPECT_EQ(patchDir, (temp_ / "persistent/patch/main").string());
    fs::create_directories(fs::path(patchDir) / "assets/ui");
    // The path below the patch directory must equal the bundle's name, or the lookup falls through
    // to the package.
    fs::copy_file(patchOut / "bundles" / kPlain, fs::path(patchDir) / kPlain);

    Start();
    // Mounted after the package and still searched before it.
    EXPECT_TRUE(ResourceManager::MountPatchDirectory());
    EXPECT_EQ(log_.Count("[ResourceManager] Mount: " + patchDir, 0), 1);
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kPlain)->GetAsset()), "patched");
    // Bundles the patch does not carry still come from the package.
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kHello)->GetAsset()), "hello-base");

    EXPECT_TRUE(ResourceManager::Unmount(patchDir, ""));
    // A loaded bundle is reused by later requests, so unmounting alone is not enough: the patched
    // one has to be dropped before the package's text can show.
    ResourceManager::Clear();
    ResourceManager::GC();
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kPlain)->GetAsset()), "plain");
}

// ---- variants ----------------------------------------------------------------------------

struct VariantCase {
    // An empty locale means no variant is chosen, so the base bundle is used.
    const char* locale;
    const char* request;
    const char* bundle;
    const char* text;
    // Whether a "[Variant]" line is expected, which is the case only when the request and the
    // resulting bundle differ.
    bool logged;
};

class VariantTest : public ResourceManagerTest,
                    public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantTest, RequestsMapToTheLocaleVariant) {
    const VariantCase& c = GetParam();
    Start(c.locale);
    // Bundle and asset are named separately because a variant bundle keeps the base asset name:
    // hello.txt.en still contains assets/ui/hello.txt.
    auto op = ResourceManager::LoadAssetSync(c.request, kHello, "");
    EXPECT_EQ(op->BundleName(), c.bundle);
    EXPECT_EQ(TextOf(op->GetAsset()), c.text);
    const std::string line =
        std::string("[ResourceManager] [Variant] ") + c.request + " -> " + c.bundle;
    // Tests for presence and not for a count, so a mapping that is logged more than once also
    // passes.
    EXPECT_EQ(log_.Count(line, 0) > 0, c.logged) << line;
}

// Under en, a request for the cn bundle is redirected to en as well. The locale jp is not among
// the packed variants, so an explicit hello.txt.en passes through unchanged and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Locales, VariantTest,
    ::testing::Values(
        VariantCase{"en", "assets/ui/hello.txt", "assets/ui/hello.txt.en", "hello-en", true},
        VariantCase{"en", "assets/ui/hello.txt.cn", "assets/ui/hello.txt.en", "hello-en", true},
        VariantCase{"cn", "assets/ui/hello.txt", "assets/ui/hello.txt.cn", "hello-cn", true},
        VariantCase{"", "assets/ui/hello.txt", "assets/ui/hello.txt", "hello-base", false},
        VariantCase{"jp", "assets/ui/hello.txt.en", "assets/ui/hello.txt.en", "hello-en", false}),
    [](const auto& info) {
        // Stable readable names: locale (or "none") and the case's index.
        const std::string locale = info.param.locale[0] == '\0' ? "none" : info.param.locale;
        return locale + "_" + std::to_string(info.index);
    });

TEST_F(ResourceManagerTest, OnePathFormLoadsTheVariantBundleOfThePath) {
    Start("en");
    auto op = ResourceManager::LoadAssetSync(kHello);
    // The locale changes the bundle but not the asset name, although both come from the same
    // argument.
    EXPECT_EQ(op->BundleName(), "assets/ui/hello.txt.en");
    EXPECT_EQ(TextOf(op->GetAsset()), "hello-en");
}

// ---- async loads -------------------------------------------------------------------------

TEST_F(ResourceManagerTest, AsyncLoadFiresOnceWithDependenciesLoadedFirst) {
    Start();
    std::vector<std::shared_ptr<engine::Object>> fired;
    auto op =
        ResourceManager::LoadAssetAsync(kHolder, "", [&](const auto& a) { fired.push_back(a); });
    auto again =
        ResourceManager::LoadAssetAsync(kHolder, "", [&](const auto& a) { fired.push_back(a); });
    // One task per bundle although it was asked for twice.
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 3);
    // Operations are counted per request, unlike the tasks, which the two requests share.
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 2);
    EXPECT_TRUE(op->IsAsync());
    EXPECT_TRUE(op->MoveNext());

    // Leaves room for the bundles to load, then the asset, then the callbacks. The exact frame of
    // completion is not fixed by this test.
    Frames(4);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NE(fired[0], nullptr);
    EXPECT_EQ(fired[0], op->GetAsset());
    EXPECT_EQ(op->GetAsset()->TypeName(), "DataAsset");
    EXPECT_TRUE(op->IsAllDone());
    EXPECT_FALSE(op->MoveNext());
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 0);
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 0);
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 3);
    // Completion does not end an operation's hold on its bundles. Both stay active until they are
    // released.
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(false), 2);
    // Further frames must not fire the callbacks again.
    Frames(2);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(ResourceManagerTest, SyncRequestFinishesAnInFlightAsyncLoadWithoutASecondRecord) {
    Start();
    std::shared_ptr<engine::Object> fired;
    auto async = ResourceManager::LoadAssetAsync(kPlain, "", [&](const auto& a) { fired = a; });
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 1);
    // Finishes the bundle on the spot instead of waiting for the task. The task itself stays
    // queued until the next frame removes it, which is why its count is still 1 below.
    auto sync = ResourceManager::LoadAssetSync(kPlain);
    EXPECT_EQ(TextOf(sync->GetAsset()), "plain");
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 1);
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 1);
    Frame();
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 0);
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 1);
    Frames(2);
    // Pointer equality: both requests must end with the same asset object and not with two copies.
    EXPECT_EQ(fired, sync->GetAsset());
}

// Rewrites the uncompressed size that the central directory and the local header of one
// entry of a zip file claim.
void ClaimEntrySize(const fs::path& zip, const std::string& name, std::uint32_t size) {
    // Opening for reading and writing keeps the old contents. The whole file is edited in memory
    // and written back at the same length, so no offset inside it moves.
    std::fstream f(zip, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Zip fields are little-endian and unaligned, so they are put together byte by byte: 0x34
    // followed by 0x12 reads as 0x1234.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<char>(v >> (8 * i));
        }
    };
    // The end record is 22 bytes long when the archive has no comment, so the search starts there
    // and walks back over a possible comment. The file must be at least that long.
    std::size_t eocd = b.size() - 22;
    while (u32(eocd) != 0x06054b50u) {
        // A failed ASSERT leaves only this function, and the calling test carries on.
        ASSERT_GT(eocd, 0u);
        --eocd;
    }
    // The end record holds the start of the central directory at offset 16 and the number of
    // entries at offset 10.
    std::size_t at = u32(eocd + 16);
    bool found = false;
    for (std::uint32_t i = 0, n = u16(eocd + 10); i < n; ++i) {
        ASSERT_EQ(u32(at), 0x02014b50u);
        const std::size_t nameLength = u16(at + 28);
        if (std::string(&b[at + 46], nameLength) == name) {
            // Method 8 is deflate. A stored entry would not exercise the decompression path that
            // this test is about.
            ASSERT_EQ(u16(at + 10), 8u) << "the entry is not deflated";
            // Changes the size in the directory record, then in the entry's local header, whose
            // position is stored at offset 42. Both must agree, or a reader could notice the
            // mismatch instead of the size.
            put32(at + 24, size);
            put32(u32(at + 42) + 22, size);
            found = true;
        }
        // A directory record is 46 fixed bytes plus name, extra field and comment. For the 19
        // characters of assets/ui/plain.txt with neither of the other two, the next record starts
        // 65 bytes on.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    ASSERT_TRUE(found) << name;
    // Goes back to the start, and also provides the seek a file stream needs between reading and
    // writing.
    f.seekp(0);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
}

TEST_F(ResourceManagerTest, ACompressedEntryClaimingAnImpossibleSizeFailsOnlyItsLoad) {
    const fs::path copy = temp_ / "deflated";
    // The suite's package is shared, so the damage is done to a private copy.
    fs::copy(deflated_, copy, fs::copy_options::recursive);
    ClaimEntrySize(copy / "main.pkg", kPlain, 0xFFFFFFF0u);
    engine::Application::dataPath = copy.string();
    ResourceManager::Initialize();
    const std::string refused = "claims 4294967280 bytes, more than its archive";
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "sync");
        // Lets the second pass count only its own error line.
        log_.Clear();
        LogTool::sstrLastFileLog.clear(); // the same error line twice in a row counts once
        std::shared_ptr<LoadAssetOperation> op;
        // A huge claimed size has to end as a failed load and must not escape as an exception from
        // the request.
        ASSERT_NO_THROW(op = async ? ResourceManager::LoadAssetAsync(kPlain, "", nullptr)
                                   : ResourceManager::LoadAssetSync(kPlain));
        Frames(3);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->GetAsset(), nullptr);
        EXPECT_EQ(log_.CountContaining(refused), 1);
        // Releasing and collecting removes the failed record. If it stayed, the async pass would
        // reuse it and log no error of its own.
        op->Release();
        ResourceManager::GC();
    }
    // The package stays mounted and its other entries still load.
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kHello)->GetAsset()), "hello-base");
}

TEST_F(ResourceManagerTest, MissingBundleCompletesEmptyAndIsNotRetriedUntilGC) {
    Start("cn");
    int calls = 0;
    // Starts as a non-null object, so the later null check proves that the callback really passed
    // null.
    std::shared_ptr<engine::Object> got =
        std::make_shared<engine::TextAsset>("x", std::vector<std::uint8_t>{});
    // The missing file is reported during the request itself, but the callback waits for the next
    // frame.
    auto op = ResourceManager::LoadAssetAsync("assets/none.txt", "", [&](const auto& a) {
        ++calls;
        got = a;
    });
    const std::string missing = "[ResourceManager] [Async]assets/none.txt file not exists";
    EXPECT_EQ(log_.Count(missing, 2), 1); // an error under the locale cn
    Frame();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(op->IsAllDone());

    auto again = ResourceManager::LoadAssetAsync("assets/none.txt", "", nullptr);
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 0); // the failed record stands
    Frame();
    EXPECT_TRUE(again->IsAllDone());
    op->Release();
    again->Release();
    // The failed record can go only when both operations have let go of it.
    ResourceManager::GC();
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 0);
    ResourceManager::SetLocale("en");
    ResourceManager::LoadAssetAsync("assets/none.txt", "", nullptr);
    EXPECT_EQ(log_.Count(missing, 1), 1); // tried again, now a warning
    // A failed bundle has a record too and is included in this count.
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 1);
}

TEST_F(ResourceManagerTest, ReleasedBeforeCompletionNeverFires) {
    Start();
    int calls = 0;
    auto op = ResourceManager::LoadAssetAsync(kPlain, "", [&](const auto&) { ++calls; });
    Frame();
    // Releasing marks the operation done at once, but it stays in the pending list until a later
    // frame takes it out, so the count below is still 1.
    op->Release();
    EXPECT_TRUE(op->IsAllDone());
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 1);
    Frames(3);
    EXPECT_EQ(calls, 0);
    // The bundle load was already under way, yet a released operation must not pick up an asset.
    EXPECT_EQ(op->GetAsset(), nullptr);
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 0);
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(false), 0);
}

TEST_F(ResourceManagerTest, ThrowingCallbackIsLoggedAndOthersStillFire) {
    Start();
    int second = 0;
    // The throwing request is made first, so the second callback shows that the walk goes on after
    // an exception. The returned operations are dropped here, so the manager itself has to keep
    // them alive until they fire.
    ResourceManager::LoadAssetAsync(kPlain, "",
                                    [](const auto&) { throw std::runtime_error("boom"); });
    ResourceManager::LoadAssetAsync(kPlain, "", [&](const auto&) { ++second; });
    Frames(3);
    EXPECT_EQ(log_.Count("boom", 2), 1);
    EXPECT_EQ(second, 1);
}

TEST_F(ResourceManagerTest, ReleasingTwiceIsReportedOnce) {
    Start();
    auto op = ResourceManager::LoadAssetSync(kPlain);
    // The first release is silent; only a repeated one is an error.
    op->Release();
    EXPECT_EQ(log_.CountContaining("is already released!"), 0);
    op->Release();
    EXPECT_EQ(
        log_.Count(
            "[ResourceManager] assets/ui/plain.txt (assets/ui/plain.txt) is already released!", 2),
        1);
    // The second release must not count down again, or the total would go wrong for operations
    // still in use.
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(false), 0);
}

// ---- collection and clearing -------------------------------------------------------------

TEST_F(ResourceManagerTest, GCKeepsWhatOperationsAndPreservedBundlesNeed) {
    Start();
    auto holder = ResourceManager::LoadAssetSync(kHolder);
    auto plain = ResourceManager::LoadAssetSync(kPlain);
    auto hello = ResourceManager::LoadAssetSync(kHello);
    ResourceManager::Preserve(kMid); // keeps mid and its dependency icon
    // Holder, mid and icon come from the first request, plain and hello from the other two.
    ASSERT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 5);

    // Release only gives up the hold. The bundles stay loaded until GC runs.
    holder->Release();
    plain->Release();
    ResourceManager::GC();
    // hello is held; mid and icon are preserved; holder and plain go.
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 3);
    EXPECT_EQ(ResourceManager::GetLoadedAssetBundleWithDependencies(kMid) != nullptr, true);
    EXPECT_EQ(ResourceManager::GetLoadedAssetBundleWithDependencies(kHolder), nullptr);
    EXPECT_EQ(ResourceManager::GetLoadedAssetBundleWithDependencies(kHello) != nullptr, true);

    // Ends the hold on mid and, with it, on icon, so the next GC can empty the list.
    ResourceManager::ClearPreserve(kMid);
    hello->Release();
    ResourceManager::GC();
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 0);
    // A collected bundle loads again.
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kPlain)->GetAsset()), "plain");
}

TEST_F(ResourceManagerTest, ClearKeepsPreservedBundlesAndShutdownForgetsThem) {
    Start();
    auto holder = ResourceManager::LoadAssetSync(kHolder);
    auto plain = ResourceManager::LoadAssetSync(kPlain);
    // Preserving through the operation covers its bundle and the whole dependency chain, which is
    // why three bundles survive Clear.
    holder->Preserve();
    ResourceManager::Clear();
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(false), 0);
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 3); // holder, mid, icon
    // Released after the clear: no longer counted, nothing to report.
    plain->Release();
    // Clear has already ended the operation, so this late Release is reported as a second one.
    // After Deinitialize the same call is silent.
    EXPECT_EQ(log_.CountContaining("is already released!"), 1);
    ResourceManager::GC();
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 3);

    // A shutdown also forgets the preserve marks. Otherwise holder and its dependencies would
    // survive the GC after the restart.
    ResourceManager::Deinitialize();
    Start();
    ResourceManager::LoadAssetSync(kHolder)->Release();
    ResourceManager::GC();
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 0);
}

TEST_F(ResourceManagerTest, ClearFinishesTasksAndDropsPendingOperations) {
    Start();
    int calls = 0;
    auto op = ResourceManager::LoadAssetAsync(kHolder, "", [&](const auto&) { ++calls; });
    // The bundle tasks are brought to an end, while the operations waiting on them are simply
    // dropped.
    ResourceManager::Clear();
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(false), 0);
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 0);
    EXPECT_EQ(log_.CountContaining("m_LoadingBundles"), 0);
    Frames(3);
    EXPECT_EQ(calls, 0);
    // A dropped operation is never completed, so code that waits for it to be done would keep
    // waiting.
    EXPECT_FALSE(op->IsAllDone());
}

TEST_F(ResourceManagerTest, ClearFromACallbackStopsTheWalk) {
    Start();
    int later = 0;
    // Clear empties the list of pending operations while the manager is still walking it. The walk
    // must notice this and must not go on to the second operation.
    ResourceManager::LoadAssetAsync(kPlain, "", [](const auto&) { ResourceManager::Clear(); });
    ResourceManager::LoadAssetAsync(kPlain, "", [&](const auto&) { ++later; });
    Frames(4);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(false), 0);
}

TEST_F(ResourceManagerTest, UnusedAssetUnloadWaitsForPendingOperationsAndHoldsNewOnes) {
    Start();
    // Keeps plain loaded and held, so the request made during the unload needs no bundle load and
    // can be delayed only by the unload.
    auto preload = ResourceManager::LoadAssetSync(kPlain);
    int calls = 0;
    auto op = ResourceManager::LoadAssetAsync(kHello, "", [&](const auto&) { ++calls; });
    // Only notes the wish. The unload starts when no operation is pending, which here takes two
    // frames.
    ResourceManager::UnloadUnusedAssets();
    Frame();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(ResourceManager::IsUnloadingUnusedAssets()); // an operation is pending
    Frame();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ResourceManager::IsUnloadingUnusedAssets()); // started once none was pending

    // A request for a loaded bundle waits while the unload runs.
    auto during = ResourceManager::LoadAssetAsync(kPlain, "", [&](const auto&) { ++calls; });
    // Advances the manager without a whole engine frame, so the unload is still running when the
    // state is checked.
    ResourceManager::Tick();
    EXPECT_EQ(during->State(), LoadState::WaitAssetBundle);
    // The unload ends and the held request completes within these frames, bringing the total to
    // two calls.
    Frames(2);
    EXPECT_FALSE(ResourceManager::IsUnloadingUnusedAssets());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TextOf(during->GetAsset()), "plain");
}

// ---- scenes ------------------------------------------------------------------------------

TEST_F(ResourceManagerTest, LoadLevelAsyncLoadsTheBundlesScene) {
    Start();
    int calls = 0;
    // Non-null at first, so that the null passed by a scene load can be told apart from a callback
    // that never ran.
    std::shared_ptr<engine::Object> got =
        std::make_shared<engine::TextAsset>("x", std::vector<std::uint8_t>{});
    auto op = ResourceManager::LoadLevelAsync(kLevel, true, [&](const auto& a) {
        ++calls;
        got = a;
    });
    EXPECT_EQ(op->progress(), 0.0f);
    // A scene operation prints only its path, without the asset name in brackets that asset
    // operations add.
    EXPECT_EQ(op->ToString(), kLevel);
    Frames(6);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(op->progress(), 1.0f);
    // The object is defined in the packed scene, so finding it shows that the scene was really
    // loaded and not just reported as finished.
    EXPECT_NE(engine::GameObject::Find("LevelRoot"), nullptr);
}

// ---- operations --------------------------------------------------------------------------

TEST_F(ResourceManagerTest, OperationTextsAndTypedAssets) {
    Start();
    // The second argument is the type name, which limits what the load accepts.
    auto op = ResourceManager::LoadAssetSync(kPlain, "TextAsset");
    EXPECT_EQ(op->ToString(), "assets/ui/plain.txt (assets/ui/plain.txt)");
    EXPECT_NE(op->GetAsset<engine::TextAsset>(), nullptr);
    EXPECT_NE(op->GetAsset("TextAsset"), nullptr);
    // Asking a finished operation for another type gives null and leaves the loaded asset as it
    // was.
    EXPECT_EQ(op->GetAsset<engine::DataAsset>(), nullptr);
    EXPECT_EQ(op->GetAsset("Texture2D"), nullptr);
    EXPECT_FALSE(op->IsAsync());
    // A sync operation is complete when it is returned, so a loop over MoveNext would not run even
    // once.
    EXPECT_FALSE(op->MoveNext());
    EXPECT_EQ(op->Current(), nullptr);

    // The asset of a different type is not loaded at all.
    auto wrong = ResourceManager::LoadAssetSync(kPlain, "Texture2D");
    EXPECT_EQ(wrong->GetAsset(), nullptr);
    auto noName = LoadAssetOperation::Sync(nullptr, kPlain, "", "");
    EXPECT_EQ(noName->ToString(), "assets/ui/plain.txt ()");
}

TEST_F(ResourceManagerTest, RoutinesCanWaitOnAnOperation) {
    Start();
    struct Waiter : engine::Behaviour {};
    auto* go = engine::GameObject::Create("waiter");
    auto* w = go->AddComponent<Waiter>();
    auto op = ResourceManager::LoadAssetAsync(kPlain, "", nullptr);
    bool done = false;
    // The operation and the flag are parameters and not captures, because the lambda is a
    // temporary that is gone before the routine resumes. Parameters live in the coroutine's own
    // frame; the reference stays valid because done outlives the frames run below.
    w->StartCoroutine([](std::shared_ptr<LoadAssetOperation> op, bool& done) -> engine::Routine {
        co_await op->Wait();
        done = op->GetAsset() != nullptr;
    }(op, done));
    Frames(5);
    EXPECT_TRUE(done);
}

// ---- dumps and shutdown ------------------------------------------------------------------

TEST_F(ResourceManagerTest, DumpsWriteTheirTables) {
    Start();
    ResourceManager::LoadAssetAsync("assets/none.txt", "", nullptr); // failed record
    auto holder = ResourceManager::LoadAssetSync(kHolder);
    // Two sync requests and one async request for plain give the row "A:1 S:2" below.
    auto plain1 = ResourceManager::LoadAssetSync(kPlain);
    auto plain2 = ResourceManager::LoadAssetSync(kPlain);
    auto plainAsync = ResourceManager::LoadAssetAsync(kPlain, "", nullptr);
    ResourceManager::Preserve(kMid);
    // Drops the lines written while setting up, so that each block holds only what its dump wrote.
    log_.Clear();

    // The failed none.txt, plus holder, mid, icon and plain. The rows are ordered by path. The
    // failed record is marked "!", the preserved mid "P", and icon, which is kept only as mid's
    // dependency, "X".
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(true), 5);
    EXPECT_EQ(
        log_.Block("[ResourceManager]======LoadedAssetBundles======>>>",
                   "[ResourceManager]======LoadedAssetBundles======<<<"),
        (std::vector<std::string>{
            "[ResourceManager]======LoadedAssetBundles======>>> Count:5", "!  \tassets/none.txt",
            "   \tassets/ui/holder.asset", "  X\tassets/ui/icon.png", " P \tassets/ui/mid.asset",
            "   \tassets/ui/plain.txt", "[ResourceManager]======LoadedAssetBundles======<<<"}));

    // One operation for none.txt, one for holder and three for plain make five, shown as one row
    // per bundle with async and sync counts.
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(true), 5);
    EXPECT_EQ(log_.Block("[ResourceManager]======ActiveLoadOperationsCount======>>>",
                         "[ResourceManager]======ActiveLoadOperationsCount======<<<"),
              (std::vector<std::string>{
                  "[ResourceManager]======ActiveLoadOperationsCount======>>> Count:5",
                  "A:1\tS:0\tassets/none.txt", "A:0\tS:1\tassets/ui/holder.asset",
                  "A:1\tS:2\tassets/ui/plain.txt",
                  "[ResourceManager]======ActiveLoadOperationsCount======<<<"}));

    // No frame has run since the requests, so both async operations are still pending. Sync ones
    // are never listed here.
    EXPECT_EQ(ResourceManager::AsyncLoadingOperationsCount(true), 2);
    EXPECT_EQ(
        log_.Block("[ResourceManager]======AsyncLoadingOperations======>>>",
                   "[ResourceManager]======AsyncLoadingOperations======<<<"),
        (std::vector<std::string>{"[ResourceManager]======AsyncLoadingOperations======>>> Count:2",
                                  "assets/none.txt", "assets/ui/plain.txt",
                                  "[ResourceManager]======AsyncLoadingOperations======<<<"}));

    // The only request that needs a task: plain was already loaded, and the failed none.txt is not
    // tried again.
    ResourceManager::LoadAssetAsync(kHello, "", nullptr);
    EXPECT_EQ(ResourceManager::AsyncLoadTasksCount(true), 1);
    EXPECT_EQ(log_.Block("[ResourceManager]======AsyncLoadTasks======>>>",
                         "[ResourceManager]======AsyncLoadTasks======<<<"),
              (std::vector<std::string>{"[ResourceManager]======AsyncLoadTasks======>>> Count:1",
                                        "assets/ui/hello.txt",
                                        "[ResourceManager]======AsyncLoadTasks======<<<"}));
}

TEST_F(ResourceManagerTest, ShutdownEmptiesEverythingAndLaterReleasesAreSilent) {
    Start();
    auto op = ResourceManager::LoadAssetSync(kPlain);
    ASSERT_NE(engine::GameObject::Find("ResourceManager"), nullptr);
    ResourceManager::Initialize(); // a second start does nothing
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 1);

    ResourceManager::Deinitialize();
    EXPECT_FALSE(ResourceManager::IsInitialized());
    // The counters can still be read after a shutdown and must give zero.
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 0);
    EXPECT_EQ(ResourceManager::ActiveLoadOperationsCount(false), 0);
    EXPECT_EQ(PhysFS_DLL::PHYSFS_isInit(), 0);
    // The operation outlives the manager, and releasing it then must neither fail nor be reported.
    op->Release();
    EXPECT_EQ(log_.CountContaining("is already released!"), 0);
    // The scene object disappears with the next frame and not during Deinitialize.
    Frame();
    EXPECT_EQ(engine::GameObject::Find("ResourceManager"), nullptr);
    ResourceManager::Deinitialize(); // nothing to do
}

TEST_F(ResourceManagerTest, DestroyingTheSceneObjectShutsTheManagerDown) {
    Start();
    ResourceManager::LoadAssetSync(kPlain);
    auto* go = engine::GameObject::Find("ResourceManager");
    ASSERT_NE(go, nullptr);
    // Destruction takes effect in the following frame, and that must shut down the manager just as
    // Deinitialize does.
    engine::Object::Destroy(go);
    Frame();
    EXPECT_FALSE(ResourceManager::IsInitialized());
    EXPECT_EQ(ResourceManager::LoadedAssetBundlesCount(false), 0);
    // And it starts again afterwards.
    Start();
    EXPECT_EQ(TextOf(ResourceManager::LoadAssetSync(kPlain)->GetAsset()), "plain");
}

} // namespace
} // namespace kest
