// The version check and the bundle patcher against real servers (kest-serve in-process,
// nginx as an independent one), through a proxy that can spoil answers.
#include <gtest/gtest.h>

#include "resources/PhysFS.h"
#include "tests/update/UpdateFixture.h"
#include "update/BundleList.h"

namespace updatetest {
namespace {

// The content of the app package itself, which is what a load returns when no patch is mounted.
const std::map<std::string, std::string> kBase = {{"assets/text/a.txt", "base-a"},
                                                  {"assets/text/b.txt", "base-b"},
                                                  {"assets/lua/main.txt", "return 1"}};
// Against kBase, a.txt changes and c.txt is new, while b.txt and main.txt stay the same. Reading
// "patch-a" or "new-c" therefore proves that the patch is in use.
const std::map<std::string, std::string> kPatch1 = {{"assets/text/a.txt", "patch-a"},
                                                    {"assets/text/b.txt", "base-b"},
                                                    {"assets/text/c.txt", "new-c"},
                                                    {"assets/lua/main.txt", "return 1"}};

// Runs the tests once per kind of server, chosen by the parameter. The client talks to the proxy,
// which stands in front of the host and can spoil chosen answers, so the same faults apply
// whichever server is behind it.
class PatchDownloadTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        world_ = std::make_unique<UpdateWorld>(GetParam());
        if (GetParam() == "nginx") {
            if (!NginxHost::Available()) {
                // The skip leaves SetUp with host_ and proxy_ still null. TearDown runs all the
                // same, and resetting an empty pointer does nothing.
                GTEST_SKIP() << "nginx is not installed (" << NginxHost::kBinary << ")";
            }
            host_ = std::make_unique<NginxHost>(world_->www, world_->root / "nginx");
        } else {
            host_ = std::make_unique<KestServeHost>(world_->www);
        }
        ASSERT_TRUE(host_->Start());
        // The proxy needs the port of a running host, so the host starts first. UseServer then
        // gets the proxy's port, not the host's.
        proxy_ = std::make_unique<FaultProxy>(host_->port());
        world_->PackApp(kBase);
        world_->Publish("p1", kPatch1);
        world_->UseServer(proxy_->port());
    }
    void TearDown() override {
        if (world_) {
            // The client closes first, then the proxy, then the server behind it. The world goes
            // last because the host serves files from its folder.
            world_->Shutdown();
        }
        proxy_.reset();
        host_.reset();
        world_.reset();
    }

    // One start of the shell up to the end of the version check.
    void StartAndFinish() {
        world_->Boot();
        world_->StartUpdate();
        ASSERT_TRUE(world_->RunToCompletion());
        // Boot begins a new count, so a second start within one test expects 1 again.
        EXPECT_EQ(world_->completions, 1);
    }
    std::string LocalList() const {
        return ReadText(world_->persist / "patch" / "AssetBundles.xml");
    }

    // Members are destroyed in reverse order, which matches TearDown: proxy, host, world.
    std::unique_ptr<UpdateWorld> world_;
    std::unique_ptr<ContentHost> host_;
    std::unique_ptr<FaultProxy> proxy_;
};

TEST_P(PatchDownloadTest, FreshInstallMountsThePatchInFrontAndASecondStartDownloadsNothing) {
    StartAndFinish();
    EXPECT_EQ(kest::ConfigTool::patchVersion(), "p1");
    // The counter tells of the latest start: above 0 here, and 0 after the second start below.
    EXPECT_GT(kest::AssetBundleDownLoad::sBytesRead, 0u);
    const std::string list = LocalList();
    EXPECT_TRUE(list.starts_with("<Assets Version=\"p1\">\n")) << list;
    EXPECT_NE(list.find("\t<Bundle Asset=\"main/assets/text/c.txt\" Hash=\""), std::string::npos);
    // The closing tag with its line end is 10 characters long; finding it at the very end shows
    // that the list was written completely.
    EXPECT_EQ(list.substr(list.size() - 10), "</Assets>\n");
    EXPECT_TRUE(fs::exists(world_->PatchMain() / "main")); // the patch's own manifest
    // Downloads are staged in this folder, which must be gone once the bundles have been moved
    // into place.
    EXPECT_FALSE(fs::exists(world_->persist / "patch" / ".download"));
    ASSERT_FALSE(kest::PhysFS::GetSearchPath().empty());
    // The front of the search path is looked at first, so the patch's a.txt hides the one in the
    // app package.
    EXPECT_NE(kest::PhysFS::GetSearchPath().front().find("patch/main"), std::string::npos);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/c.txt"), "new-c");

    // Identical lists: nothing is downloaded, the list is written again, start-up goes on.
    StartAndFinish();
    EXPECT_EQ(kest::AssetBundleDownLoad::sBytesRead, 0u);
    EXPECT_EQ(LocalList(), list);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
}

TEST_P(PatchDownloadTest, ANewPatchDeletesDroppedBundlesAndFetchesUserDeletedFilesAgain) {
    StartAndFinish();
    // p2 drops c.txt, changes b.txt and leaves a.txt alone. As a.txt has the same content in both
    // patches, the missing file is the only reason to fetch it again.
    world_->Publish("p2", {{"assets/text/a.txt", "patch-a"},
                           {"assets/text/b.txt", "patch2-b"},
                           {"assets/lua/main.txt", "return 1"}});
    fs::remove(world_->PatchMain() / "assets/text/a.txt"); // the player's cleaner
    StartAndFinish();
    EXPECT_EQ(kest::ConfigTool::patchVersion(), "p2");
    EXPECT_FALSE(fs::exists(world_->PatchMain() / "assets/text/c.txt"));
    EXPECT_TRUE(fs::exists(world_->PatchMain() / "assets/text/a.txt"));
    EXPECT_EQ(LocalList().find("c.txt"), std::string::npos);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/b.txt"), "patch2-b");
    // c.txt is in neither p2 nor the app package, so the load finds nothing.
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/c.txt"), "<none>");
}

TEST_P(PatchDownloadTest, ListFailuresAreRetriedAndStartUpWaitsForTheList) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> repair;
    };
    const fs::path list = world_->www / "android/p1/AssetBundles.xml";
    const std::string saved = ReadText(list);
    // The 404 comes from the server itself, whose file is removed and later written back. The 500
    // is made by the proxy while the file stays in place, and clearing the fault repairs it.
    const std::vector<Case> cases = {
        {"404", [&] { fs::remove(list); }, [&] { WriteText(list, saved); }},
        {"500", [&] { proxy_->SetFault(FaultProxy::Fault::Status500, "AssetBundles.xml"); },
         [&] { proxy_->SetFault(FaultProxy::Fault::None, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the patch folder each case is a first install, so no list from the case before
        // can hide the failure.
        fs::remove_all(world_->persist / "patch");
        c.breakIt();
        world_->Boot();
        auto* updater = world_->StartUpdate();
        // Two retries show that the check goes on after a repeated failure. Until the list can be
        // read, start-up stays pending and no local list is written.
        ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 2; }));
        EXPECT_EQ(world_->completions, 0);
        EXPECT_FALSE(fs::exists(world_->persist / "patch" / "AssetBundles.xml"));
        c.repair();
        ASSERT_TRUE(world_->RunToCompletion());
        // Further frames after the end would reveal a second completion, for example from a retry
        // that was still waiting.
        world_->Frames([] { return false; }, 0.3);
        EXPECT_EQ(world_->completions, 1);
        EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
    }
}

TEST_P(PatchDownloadTest, ABundleCutMidBodyIsRetriedAndNeverInstalledHalfWay) {
    // The last argument limits the fault to one answer, so the next request for a.txt gets the
    // whole bundle.
    proxy_->SetFault(FaultProxy::Fault::CutMidBody, "/main/assets/text/a.txt", 1);
    world_->Boot();
    auto* updater = world_->StartUpdate();
    ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 1; }));
    // The logged text says that the download failed.
    EXPECT_TRUE(world_->log.Contains("----下载失败-------"));
    // The cut body must not show under its final name, not even between the failure and the next
    // attempt.
    EXPECT_FALSE(fs::exists(world_->PatchMain() / "assets/text/a.txt"));
    EXPECT_EQ(world_->completions, 0);
    ASSERT_TRUE(world_->RunToCompletion());
    EXPECT_EQ(proxy_->faultsDone(), 1);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
}

// Calls the download manager directly at first, so that the error codes of one attempt can be seen
// without the retries of the version check.
TEST_P(PatchDownloadTest, AnAnswerWithoutContentLengthFails888Then404) {
    proxy_->SetFault(FaultProxy::Fault::StripLength, "/main/");
    world_->Boot();
    // No version check runs in this part, so the test prepares the folder and the patch name
    // itself.
    fs::create_directories(world_->persist);
    kest::ConfigTool::serverDic["Patch"] = "p1";
    std::vector<std::string> codes;
    bool ended = false;
    auto& manager = kest::AssetBundleDownLoadManager::Instance();
    const std::string server = "http://127.0.0.1:" + std::to_string(proxy_->port()) + "/android/p1";
    // The first callback hears the result of the list comparison and starts the download from
    // there; the last one gets the error codes. One attempt gives two of them: 888 for the length
    // that does not match, then 404 for the failed download as a whole. The 404 is no HTTP status
    // here.
    manager.DownLoadAssetBundle(
        server,
        [&](bool isUpdate, float, int) {
            ASSERT_TRUE(isUpdate);
            manager.StartUpdate([&](bool, float, int) { ended = true; }, nullptr);
        },
        [&](const std::string& code) { codes.push_back(code); });
    ASSERT_TRUE(world_->Frames([&] { return codes.size() >= 2; }));
    EXPECT_EQ(codes, (std::vector<std::string>{"888", "404"}));
    EXPECT_TRUE(world_->log.Contains(
        "AssetBundleDownLoad httpResponse.ContentLength != wInfo.fStream.Length "));
    EXPECT_FALSE(ended); // a failed download reports only its error
    EXPECT_FALSE(fs::exists(world_->persist / "patch" / "AssetBundles.xml"));

    // The version check keeps retrying; once lengths are back, start-up completes.
    world_->Boot();
    auto* updater = world_->StartUpdate();
    // Lengths are still stripped, so this start fails in the same way and is retried until the
    // fault is cleared.
    ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 2; }));
    EXPECT_EQ(world_->completions, 0);
    proxy_->SetFault(FaultProxy::Fault::None, "");
    ASSERT_TRUE(world_->RunToCompletion());
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/c.txt"), "new-c");
}

TEST_P(PatchDownloadTest, AServerThatIsDownAndComesBackCompletesStartUpOnce) {
    StartAndFinish();
    world_->Publish("p2", {{"assets/text/a.txt", "patch2-a"}, {"assets/lua/main.txt", "return 1"}});
    world_->Boot();
    auto* updater = world_->StartUpdate();
    // config.xml arrives, then the server goes away before the list is read.
    ASSERT_TRUE(world_->Frames([] { return kest::ConfigTool::patchVersion() == "p2"; }));
    // The patch name p2 is already known by now, so the following failures are those of the list
    // and not of the configuration.
    host_->Stop();
    ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 3; }));
    EXPECT_EQ(world_->completions, 0);
    ASSERT_TRUE(host_->Start());
    // The wait between attempts has grown after three retries, so completion gets a longer limit.
    ASSERT_TRUE(world_->RunToCompletion(60));
    world_->Frames([] { return false; }, 0.3);
    EXPECT_EQ(world_->completions, 1);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch2-a");
}

TEST_P(PatchDownloadTest, AKilledDownloadLeavesNoPartialBundleAndTheRestartCompletes) {
    // 3 << 20 is 3145728 bytes, or 768 blocks of 4096, enough for the test to catch the transfer
    // half way. The first byte of a block cycles from a to z (block 0 has 'a', block 27 has 'b'),
    // so many misplaced or lost blocks would show in the final comparison.
    std::string big(3 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4096) {
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    }
    auto files = kPatch1;
    files["assets/text/big.txt"] = big;
    world_->Publish("p1", files);
    world_->Boot();
    world_->StartUpdate();
    // Kill the shell once part of the big bundle has been written.
    const fs::path staged = world_->persist / "patch/.download/main/assets/text/big.txt";
    // A bundle grows in the staging folder before it is moved, so a file with some bytes in it
    // means that the transfer is under way.
    ASSERT_TRUE(world_->Frames([&] {
        std::error_code ec;
        return fs::exists(staged, ec) && fs::file_size(staged, ec) > 0;
    }));
    world_->Shutdown();
    // The part that was written stays out of the main folder, and no list claims that the patch is
    // installed. The next start therefore has to fetch the bundle again.
    EXPECT_FALSE(fs::exists(world_->PatchMain() / "assets/text/big.txt"));
    EXPECT_FALSE(fs::exists(world_->persist / "patch" / "AssetBundles.xml"));

    StartAndFinish();
    EXPECT_EQ(ReadText(world_->PatchMain() / "assets/text/big.txt").size(),
              ReadText(world_->www / "android/p1/main/assets/text/big.txt").size());
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/big.txt"), big);
    // No frame reads more than kReadSize, so a big bundle is spread over many frames instead of
    // holding one up.
    EXPECT_LE(kest::AssetBundleDownLoad::sMaxFrameRead, kest::AssetBundleDownLoad::kReadSize);
}

// Fails every write once `limit` bytes have been written: a disk that fills up.
class FullDiskSink : public kest::PlainFileSink {
public:
    explicit FullDiskSink(std::size_t limit) : limit_(limit) {}
    bool Write(std::span<const std::uint8_t> bytes, std::string& error) override {
        // The check comes before the write, so a block that would cross the limit is refused
        // whole. With a limit of 16 and 10 bytes written, a block of 7 fails and the count stays
        // at 10.
        if (written_ + bytes.size() > limit_) {
            error = "No space left on device";
            return false;
        }
        written_ += bytes.size();
        return PlainFileSink::Write(bytes, error);
    }

private:
    std::size_t limit_;
    std::size_t written_ = 0;
};

TEST_P(PatchDownloadTest, AFullDiskIsAFailedDownloadThatIsRetried) {
    // The limit counts per sink and the factory makes a new sink at each call, so the retries fail
    // in the same way. Setting the factory to null later brings back normal writing.
    kest::BundleFileSink::SetFactory([] { return std::make_unique<FullDiskSink>(16); });
    world_->Boot();
    auto* updater = world_->StartUpdate();
    ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 2; }));
    EXPECT_TRUE(world_->log.Contains("No space left on device"));
    EXPECT_EQ(world_->completions, 0);
    kest::BundleFileSink::SetFactory(nullptr); // space freed
    ASSERT_TRUE(world_->RunToCompletion());
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
}

TEST_P(PatchDownloadTest, AnUnreachableConfigKeepsTheInstalledPatchForTheSamePackageOnly) {
    StartAndFinish();
    const std::string list = LocalList();
    // Just config.xml is spoiled. The bundles and their list could still be fetched, but the
    // client does not learn which patch to use.
    proxy_->SetFault(FaultProxy::Fault::Status500, "config.xml");

    StartAndFinish();
    EXPECT_TRUE(world_->log.Contains("CheckVersion is Error！"));
    EXPECT_EQ(LocalList(), list);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");

    // After an app upgrade the kept patch does not belong to the new package.
    kest::PackageStamp::override_ = [] { return std::string("another-package"); };
    StartAndFinish();
    // The patch is left on disk but not mounted: its list is unchanged, while a.txt reads as the
    // package's own text.
    EXPECT_EQ(LocalList(), list);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "base-a");

    // A server that answers and names no patch removes it; an empty list remains.
    proxy_->SetFault(FaultProxy::Fault::None, "");
    world_->SetConfigXml("<Resource>\n\t<Resource ID=\"Debug\" Value=\"1\" />\n</Resource>\n");
    StartAndFinish();
    EXPECT_FALSE(fs::exists(world_->PatchMain() / "assets/text/a.txt"));
    EXPECT_TRUE(fs::exists(world_->persist / "patch" / "AssetBundles.xml"));
    EXPECT_EQ(LocalList(), "");
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "base-a");
}

TEST_P(PatchDownloadTest, AFolderBundleInPlaceOfDroppedFilesIsInstalledOrFetchedAgain) {
    // p1 has the file bundle main/assets/ui/a.txt; p2 makes the folder one bundle.
    const std::map<std::string, std::string> p1 = {{"assets/ui/a.txt", "p1-ui"},
                                                   {"assets/lua/main.txt", "return 1"}};
    // bundles.json turns the whole folder assets/ui into one bundle. p2 therefore needs a file
    // named main/assets/ui exactly where p1 has left a folder of that name.
    const std::map<std::string, std::string> p2 = {
        {"bundles.json", R"({"bundles": [{"name": "assets/ui", "folder": "assets/ui"}]})"},
        {"assets/ui/b.txt", "p2-ui"},
        {"assets/lua/main.txt", "return 1"}};
    // In the first round the folder is empty once the dropped a.txt is deleted, and can give way
    // to the bundle. In the second round the player's file keeps it in place.
    for (const bool playerFileInTheWay : {false, true}) {
        SCOPED_TRACE(playerFileInTheWay ? "player's file in the folder" : "folder left empty");
        // Starts each round without a patch, since the round before has left a file where p1 needs
        // a folder.
        fs::remove_all(world_->persist / "patch");
        world_->Publish("p1", p1);
        StartAndFinish();
        ASSERT_TRUE(fs::is_regular_file(world_->PatchMain() / "assets/ui/a.txt"));
        const fs::path inTheWay = world_->PatchMain() / "assets/ui/keep.txt";
        if (playerFileInTheWay) {
            WriteText(inTheWay, "mine");
        }
        world_->Publish("p2", p2);
        world_->Boot();
        auto* updater = world_->StartUpdate();
        if (playerFileInTheWay) {
            // The bundle cannot be moved into place: a failed download, retried, and never
            // listed as installed.
            ASSERT_TRUE(world_->Frames([&] { return updater->retries() >= 2; }));
            EXPECT_EQ(world_->completions, 0);
            EXPECT_TRUE(world_->log.Contains("AssetBundleDownLoad cannot install main/assets/ui"));
            EXPECT_EQ(LocalList().find("\"main/assets/ui\""), std::string::npos) << LocalList();
            // The failed attempts must not delete a file that the patcher did not install, even
            // though it blocks the bundle.
            EXPECT_EQ(ReadText(inTheWay), "mine");
            // With the file gone the folder is empty, and the next retry can put the bundle in its
            // place.
            fs::remove(inTheWay);
        }
        ASSERT_TRUE(world_->RunToCompletion());
        EXPECT_EQ(world_->completions, 1);
        EXPECT_TRUE(fs::is_regular_file(world_->PatchMain() / "assets/ui"));
        EXPECT_NE(LocalList().find("\"main/assets/ui\""), std::string::npos) << LocalList();
        auto op = kest::ResourceManager::LoadAssetSync("assets/ui", "assets/ui/b.txt", "");
        auto text = op ? op->GetAsset<engine::TextAsset>() : nullptr;
        EXPECT_EQ(text ? std::string(text->text()) : "<none>", "p2-ui");
        if (op) {
            kest::ResourceManager::ReleaseOperation(op);
        }
    }
}

TEST_P(PatchDownloadTest, AFailedAttemptsProgressHandlerIsNotCalledByLaterAttempts) {
    // Two answers are cut, so attempts 0 and 1 fail and attempt 2 goes through.
    proxy_->SetFault(FaultProxy::Fault::CutMidBody, "/main/assets/text/a.txt", 2);
    world_->Boot();
    kest::ConfigTool::serverDic["Patch"] = "p1";
    auto& manager = kest::AssetBundleDownLoadManager::Instance();
    const std::string server = "http://127.0.0.1:" + std::to_string(proxy_->port()) + "/android/p1";
    int reports[3] = {0, 0, 0};
    int reportsAtEnd[3] = {0, 0, 0};
    int failures = 0;
    bool ended = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int failuresBefore = failures;
        // attempt is captured by value because a handler has to keep counting for its own attempt
        // after the loop has moved on. The counters are captured by reference and live until the
        // end of the test.
        manager.DownLoadAssetBundle(
            server,
            [&, attempt](bool isUpdate, float, int) {
                ASSERT_TRUE(isUpdate);
                manager.StartUpdate(
                    [&](bool, float, int) { ended = true; },
                    [&, attempt](float, float, int, float, int) { ++reports[attempt]; });
            },
            [&](const std::string& code) { failures += code == "404" ? 1 : 0; });
        // Comparing with the count from before the attempt tells a new failure from an earlier
        // one. The third attempt ends through ended instead.
        ASSERT_TRUE(world_->Frames([&] { return failures > failuresBefore || ended; }));
        // The count is saved when the attempt ends. If the handler of attempt 0 were still called
        // during attempt 1 or 2, its count would be above the saved value in the last loop.
        reportsAtEnd[attempt] = reports[attempt];
        EXPECT_GT(reports[attempt], 0) << attempt;
    }
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(ended);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(reports[attempt], reportsAtEnd[attempt]) << attempt;
    }
}

// The parameter becomes part of the test name, where gtest allows letters, digits and underscores;
// that is why the value is "kestserve" without a dash.
INSTANTIATE_TEST_SUITE_P(Servers, PatchDownloadTest, ::testing::Values("kestserve", "nginx"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace updatetest
