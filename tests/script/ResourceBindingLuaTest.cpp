// Loads, load operations and the strings table as scripts drive them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "ScriptFixture.h"
#include "boot/Strings.h"
#include "engine/core/Application.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "resources/ResourceManager.h"

namespace fs = std::filesystem;

namespace {

// Packed content (a text asset holding a NUL byte, a scene, a strings table) mounted by an
// initialised resource manager.
class ResourceBindingLuaTest : public ScriptFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the baseline below needs its Lua environment. The
        // content is then packed to disk and dataPath pointed at the result before the resource
        // manager is initialised.
        ScriptFixture::SetUp();
        // The process id keeps test processes running side by side out of each other's folders.
        // The removal clears whatever an earlier process with the same id left behind.
        root_ = fs::temp_directory_path() / ("kest-rmlua-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path content = root_ / "content";
        using kest::pack::ContentFiles;
        // The length is given because a plain C string would end at the NUL: 2 + 1 + 5 = 8 bytes
        // instead of 2.
        ContentFiles::Write(content, "assets/game/text/hello.txt", std::string("hi\0there", 8));
        ContentFiles::Write(content, "assets/scenes/lobby.scene",
                            R"({"objects": [{"name": "LobbyRoot"}]})");
        ContentFiles::Write(content, kest::Strings::ASSET_PATH,
                            R"({"type": "Strings", "fields": {"Keys": ["title", "bye"],
                                "Values": ["Kest Sample", "Goodbye"]}})");
        kest::pack::PackOptions options;
        options.contentDir = content;
        options.outDir = root_ / "out";
        auto result = kest::pack::ContentPacker::Pack(options);
        // A failed pack ends SetUp here, and gtest then skips the test body.
        ASSERT_TRUE(result.ok) << result.error;

        // dataPath is shared by the whole process, so it is kept here for TearDown to put back.
        savedDataPath_ = engine::Application::dataPath;
        engine::Application::dataPath = (root_ / "out").string();
        kest::ResourceManager::SetLocale("");
        kest::ResourceManager::SetPackagePath("");
        kest::ResourceManager::SetPackageForm(kest::PackageForm::DataFolder);
        kest::ResourceManager::Initialize();
        kest::Strings::Forget();
        // Handles already dropped are let go first. If they were counted in the baseline,
        // ExtraRefs could later come out too low and hide a held function.
        env().Tick();
        baselineRefs_ = static_cast<long long>(env().ReferenceCount());
    }
    void TearDown() override {
        // Undoes SetUp from the inside out: the resource manager goes down while the base fixture
        // is still up, and the files are deleted last, when nothing has them mounted.
        kest::Strings::Forget();
        kest::ResourceManager::Deinitialize();
        kest::ResourceManager::SetPackageForm(kest::PackageForm::Auto);
        kest::ResourceManager::SetLocale("");
        engine::Application::dataPath = savedDataPath_;
        ScriptFixture::TearDown();
        fs::remove_all(root_);
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Engine::Step(1.0f / 60.0f);
        }
    }
    // Lua function handles still held by the host beyond those of the fixture's start;
    // dropped handles are let go by the environment's per-frame housekeeping.
    long long ExtraRefs() {
        env().Tick();
        return static_cast<long long>(env().ReferenceCount()) - baselineRefs_;
    }
    // With false the operations are only counted; with true the count is written to the log too,
    // as the test of the static properties expects.
    int Active() { return kest::ResourceManager::ActiveLoadOperationsCount(false); }

    fs::path root_;
    std::string savedDataPath_;
    long long baselineRefs_ = 0;
};

TEST_F(ResourceBindingLuaTest, SyncLoadGivesTextAsBytesAndReleasesOnce) {
    // The request is in mixed case and the operation reports the path in lower case. A load of a
    // missing asset still returns an operation, whose asset is nil and which has to be released
    // like the others.
    env().DoString(R"(
        op = ResourceManager.LoadAssetSync('Assets/Game/Text/Hello.txt', 'TextAsset')
        assert(op:IsAllDone() and op.isDone and not op.IsAsync)
        assert(op.State == LoadState.AllDone and not op:MoveNext() and op.Current == nil)
        assert(op.BundleName == 'assets/game/text/hello.txt', op.BundleName)
        text = op:GetAsset()
        assert(op:GetAsset('TextAsset') == text)
        assert(op:GetAsset('Prefab') == nil, 'a type other than the asset gave an asset')
        -- the two-name form
        two = ResourceManager.LoadAssetSync('assets/game/text/hello.txt',
                                            'assets/game/text/hello.txt', 'TextAsset')
        assert(two:GetAsset() == text and two:ToString():find('(', 1, true))
        missing = ResourceManager.LoadAssetSync('assets/none.txt')
        assert(missing:GetAsset() == nil)
    )");
    EXPECT_EQ(env().DoString<std::string>("return text"), std::string("hi\0there", 8));
    // op, two and missing each count, although the first two give the same text: the count is of
    // operations and not of assets.
    EXPECT_EQ(Active(), 3);

    env().DoString("op:Release() two:Release() missing:Release()");
    EXPECT_EQ(Active(), 0);
    // This must come before the second release of op, as it shows that the first round of releases
    // logged no complaint.
    EXPECT_FALSE(Logged("is already released!"));
    env().DoString("op:Release()");
    // The message gives two names; with the one-name form of the load the same path serves as
    // both.
    EXPECT_TRUE(Logged("E:[ResourceManager] assets/game/text/hello.txt "
                       "(assets/game/text/hello.txt) is already released!"));
}

TEST_F(ResourceBindingLuaTest, AsyncCallbackFiresOnceInALaterFrameAndLetsTheFunctionGo) {
    env().DoString(R"(
        got, fired, missingFired = nil, 0, 0
        local requested = Time.frameCount
        op = ResourceManager.LoadAssetAsync('assets/game/text/hello.txt', 'TextAsset', function(a)
            got, fired = a, fired + 1
            assert(Time.frameCount > requested, 'fired in the frame of the request')
        end)
        missing = ResourceManager.LoadAssetAsync('assets/none.txt', nil, function(a)
            assert(a == nil)
            missingFired = missingFired + 1
        end)
        assert(op.IsAsync and not op.isDone and op:MoveNext() and fired == 0)
    )");
    // One function for each pending callback, including the one whose asset does not exist.
    EXPECT_EQ(ExtraRefs(), 2);
    Frames(6);
    EXPECT_EQ(env().DoString<int>("return fired"), 1);
    EXPECT_EQ(env().DoString<int>("return missingFired"), 1);
    EXPECT_EQ(env().DoString<std::string>("return got"), std::string("hi\0there", 8));
    EXPECT_TRUE(env().DoString<bool>("return op.isDone and op:GetAsset() == got"));
    // The callbacks let go of their functions on firing, although neither operation has been
    // released yet.
    EXPECT_EQ(ExtraRefs(), 0) << "a fired callback still holds its Lua function";

    // Further frames would show a callback that fires again while its operation is still held.
    Frames(2);
    EXPECT_EQ(env().DoString<int>("return fired"), 1);
    env().DoString("op:Release() missing:Release()");
    EXPECT_EQ(Active(), 0);
}

TEST_F(ResourceBindingLuaTest, LevelLoadPutsTheSceneInPlaceAndCallsBackWithNil) {
    // The progress check runs in the same chunk as the request, before any frame has passed. A
    // scene load has no asset to hand over, so its callback gets nil.
    env().DoString(R"(
        calls = 0
        level = ResourceManager.LoadLevelAsync('assets/scenes/lobby.scene', true, function(a)
            assert(a == nil)
            calls = calls + 1
        end)
        assert(level.progress == 0 and level.IsAdditive)
        assert(level:ToString() == 'assets/scenes/lobby.scene')
    )");
    Frames(6);
    EXPECT_EQ(env().DoString<int>("return calls"), 1);
    // LobbyRoot is the only object of the packed scene, so finding it shows that the scene was
    // really built and not merely reported as complete.
    EXPECT_TRUE(
        env().DoString<bool>("return level.progress == 1 and GameObject.Find('LobbyRoot') ~= nil"));
    env().DoString("level:Release()");
    EXPECT_EQ(Active(), 0);
}

TEST_F(ResourceBindingLuaTest, ReleasedBeforeCompletionNeverCallsBack) {
    env().DoString(R"(
        fired = {}
        local asset = ResourceManager.LoadAssetAsync('assets/game/text/hello.txt', 'TextAsset',
            function() fired[#fired + 1] = 'asset' end)
        local level = ResourceManager.LoadLevelAsync('assets/scenes/lobby.scene', true,
            function() fired[#fired + 1] = 'level' end)
        asset:Release()
        level:Release()
    )");
    // ExtraRefs ticks only the Lua environment and steps no engine frame, so the release itself
    // must have dropped both callbacks.
    EXPECT_EQ(ExtraRefs(), 0) << "a released operation still holds its Lua callback";
    // These frames give the loads time to finish, had the release not stopped them.
    Frames(6);
    EXPECT_EQ(env().DoString<int>("return #fired"), 0);
    EXPECT_EQ(Active(), 0);
    EXPECT_EQ(kest::ResourceManager::AsyncLoadingOperationsCount(false), 0);
    // A scene load released early must not place its objects afterwards either.
    EXPECT_EQ(engine::GameObject::Find("LobbyRoot"), nullptr);
}

TEST_F(ResourceBindingLuaTest, ErrorInACallbackIsLoggedAndTheFrameGoesOn) {
    env().DoString(R"(
        after = 0
        local path = 'assets/game/text/hello.txt'
        first = ResourceManager.LoadAssetAsync(path, 'TextAsset', function() error('boom in callback') end)
        second = ResourceManager.LoadAssetAsync(path, 'TextAsset', function() after = after + 1 end)
        LuaManager.AddUpdate(function() ticks = (ticks or 0) + 1 end)
    )");
    Frames(6);
    // Logged as an error, with the place in the script.
    EXPECT_TRUE(Logged("E:chunk:4: boom in callback"));
    EXPECT_EQ(env().DoString<int>("return after"), 1);
    // Six frames were stepped; asking for five leaves one frame of slack.
    EXPECT_GE(env().DoString<int>("return ticks"), 5) << "the frames stopped after the error";
    // The callback that raised must let go of its function just like the one that succeeded.
    EXPECT_EQ(ExtraRefs(), 1) << "only the update subscription should hold a function";
    env().DoString("first:Release() second:Release()");
}

TEST_F(ResourceBindingLuaTest, StringsGetReloadAndUpdateData) {
    // A key without an entry gives back the key itself. UpdateData pairs its two lists by position
    // and replaces the whole table, so bye, which held Goodbye, then yields bye.
    env().DoString(R"(
        for key, want in pairs({title = 'Kest Sample', bye = 'Goodbye', ['no.such'] = 'no.such'}) do
            local got = Strings.Get(key)
            assert(got == want, key .. ' gave ' .. tostring(got))
        end
        Strings.UpdateData({'title', 'extra'}, {'Changed', 'More'})
        assert(Strings.Get('title') == 'Changed' and Strings.Get('extra') == 'More')
        assert(Strings.Get('bye') == 'bye', 'a key of the replaced data survived')
        Strings.Reload()
        assert(type(Strings.Get('title')) == 'string' and Strings.Get('no.such') == 'no.such')
    )");
}

TEST_F(ResourceBindingLuaTest, StaticPropertiesAndCountsReachTheManager) {
    // IsLocal returns two values to Lua, the answer and the lower-cased path. The bundle count is
    // compared with zero only after both the release and GC. The last assertion needs pcall
    // because assigning to the read-only property raises an error.
    env().DoString(R"(
        assert(ResourceManager.IsUnloadingUnusedAssets == false)
        assert(ResourceManager.PackagePath:find('main.pkg', 1, true))
        ResourceManager.Locale = 'en'
        local loc, lowered = ResourceManager.IsLocal('Assets/UI/Login.Prefab')
        assert(loc == false and lowered == 'assets/ui/login.prefab')
        local op = ResourceManager.LoadAssetSync('assets/game/text/hello.txt')
        assert(ResourceManager.LoadedAssetBundlesCount() >= 1)
        assert(ResourceManager.ActiveLoadOperationsCount(true) == 1)
        op:Release()
        ResourceManager.GC()
        assert(ResourceManager.LoadedAssetBundlesCount() == 0)
        assert(not pcall(function() ResourceManager.IsUnloadingUnusedAssets = true end))
    )");
    // Reads the locale from the host side, to show that the assignment in Lua reached the manager
    // and did not just set a field on a Lua table.
    EXPECT_EQ(kest::ResourceManager::Locale(), "en");
    EXPECT_TRUE(Logged("[ResourceManager]======ActiveLoadOperationsCount======>>> Count:1"));
}

} // namespace
