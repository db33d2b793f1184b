// The bundle list format, names the patcher refuses, and the small pieces of the check.
#include <gtest/gtest.h>

#include "tests/update/UpdateFixture.h"
#include "update/BundleList.h"
#include "update/RetryBackoff.h"
#include "update/UpdateProgressHub.h"

namespace updatetest {
namespace {

using kest::BundleInfoList;
using kest::BundleList;

TEST(BundleListTest, ReadsEntriesAsTheClientFormatSays) {
    LogLines log;
    // The callback refers to the local log, so it is unset at the end of the test, before log is
    // destroyed.
    kest::LogTool::callback = [&](const std::string& m, int l) { log.lines.emplace_back(l, m); };
    // Three entries survive from this text: main/a, main/nosize and main/b. The byte order mark
    // and the junk before the declaration are tolerated, the Assets element without a Version is
    // passed over together with its bundle, and the second main/a and the empty name are dropped.
    const std::string xml =
        "\xEF\xBB\xBFjunk<?xml version=\"1.0\"?>\n"
        "<Assets><Bundle Asset=\"main/skipped\" Hash=\"0\" Size=\"1\" /></Assets>\n"
        "<Assets Version=\"1.0\">\n"
        "\t<Bundle Asset=\"main/a\" Hash=\"h1\" Size=\"12\"  />\n"
        "\t<Bundle Asset=\"main/a\" Hash=\"dup\" Size=\"99\"  />\n"
        "\t<Bundle Asset=\"\" Hash=\"h\" Size=\"1\"  />\n"
        "\t<Bundle Asset=\"main/nosize\" Hash=\"h2\"  />\n"
        "</Assets>\n"
        "<Assets Version=\"2.0\"><Bundle Asset=\"main/b\" Hash=\"h3\" Size=\"1.234568E+07\" "
        "/></Assets>";
    std::string version = "0.0.0";
    BundleInfoList list;
    BundleList::ParsingABList(xml, version, list);
    // The last versioned element sets the version, while the entries of 1.0 and 2.0 are gathered
    // in one list.
    EXPECT_EQ(version, "2.0");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.entries()[0].strAsset, "main/a");
    EXPECT_EQ(list.entries()[0].strHasd, "h1"); // the first of duplicates wins
    EXPECT_EQ(list.entries()[0].fSize, 12.0f);
    // main/nosize has no Size attribute, which reads as 0 and does not drop the entry.
    EXPECT_EQ(list.entries()[1].fSize, 0.0f);
    // The exponent form is read as well: 1.234568E+07 is 12345680, which a float holds exactly.
    EXPECT_EQ(list.entries()[2].fSize, 12345680.0f);

    // The list still holds three entries at this point, and text without markup has to empty it.
    BundleList::ParsingABList("no markup", version, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.Count("ParsingABList Content error"), 1);
    // Markup without an Assets element has a message of its own, saying that the resource server
    // has no updated resources.
    BundleList::ParsingABList("<Other/>", version, list);
    EXPECT_EQ(log.Count("资源服没有更新资源！"), 1);
    kest::LogTool::callback = nullptr;
}

TEST(BundleListTest, WritesLinesWithSevenSignificantDigits) {
    // 12345678 has eight digits and is rounded to 1.234568E+07, whereas 1234567 has seven and
    // stays plain. A large size can therefore read back slightly different, here as 12345680.
    EXPECT_EQ(BundleList::EntryLine({"main/x", "abc", 12345678.0f}),
              "\t<Bundle Asset=\"main/x\" Hash=\"abc\" Size=\"1.234568E+07\"  />\n");
    EXPECT_EQ(BundleList::FormatSize(1234567.0f), "1234567");
    EXPECT_EQ(BundleList::FormatSize(0.0f), "0");
    EXPECT_EQ(BundleList::VersionLine("p1"), "<Assets Version=\"p1\">\n");
    // What is written reads back the same.
    const std::string text = BundleList::VersionLine("v") +
                             BundleList::EntryLine({"main/x", "abc", 120}) + BundleList::EndLine();
    std::string version;
    BundleInfoList list;
    BundleList::ParsingABList(text, version, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(version, "v");
    EXPECT_EQ(list.entries()[0].strHasd, "abc");
    EXPECT_EQ(list.entries()[0].fSize, 120.0f);
}

TEST(BundleListTest, NamesThatCouldLeaveThePatchRootAreRefused) {
    // Two dots are refused only as a whole path part, so "..data" passes and "main/.." does not.
    // The last name is built with its length of 3, since a plain literal would end at the zero
    // byte.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"main/ui/a.bundle", true},
        {"main/..data", true},
        {"main/./a", true},
        {"/etc/passwd", false},
        {"main/../../x", false},
        {"..", false},
        {"main/..", false},
        {"main\\x", false},
        {"C:/x", false},
        {"", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(BundleList::IsSafeAssetName(name), safe) << name;
    }
}

// Runs a whole update with bad names in both lists. A name in the server's list could cause a
// write outside the patch folder; a name that only the local list has could cause a deletion
// there.
TEST(BundleListTest, RefusedNamesInAServerListAreNeverWrittenOrDeleted) {
    UpdateWorld world("names");
    KestServeHost host(world.www);
    ASSERT_TRUE(host.Start());
    world.PackApp({{"assets/text/a.txt", "base-a"}});
    world.Publish("p1", {{"assets/text/a.txt", "patch-a"}});
    const fs::path list = world.www / "android/p1/AssetBundles.xml";
    std::string text = ReadText(list);
    // The bad entries go in front of the closing tag of an otherwise valid list, because the good
    // bundle beside them must still be installed.
    text.insert(text.find("</Assets>"),
                "\t<Bundle Asset=\"/tmp/kest-abs\" Hash=\"1\" Size=\"1\"  />\n"
                "\t<Bundle Asset=\"main/../../../escape.txt\" Hash=\"1\" Size=\"1\"  />\n"
                "\t<Bundle Asset=\"main\\evil.txt\" Hash=\"1\" Size=\"1\"  />\n");
    WriteText(list, text);
    WriteText(world.www / "android/p1/main/../../escape.txt", "server file");
    // A local list naming a file outside the patch root, which the server list lacks.
    WriteText(world.persist / "outside.txt", "keep me");
    WriteText(world.persist / "patch/AssetBundles.xml",
              "<Assets Version=\"0\">\n\t<Bundle Asset=\"../outside.txt\" Hash=\"1\" Size=\"1\"  "
              "/>\n</Assets>\n");
    world.UseServer(host.port());
    world.Boot();
    world.StartUpdate();
    ASSERT_TRUE(world.RunToCompletion());
    EXPECT_TRUE(world.log.Contains("AssetBundleDownLoad refused bundle name: |/tmp/kest-abs"));
    EXPECT_TRUE(world.log.Contains("AssetBundleDownLoad refused bundle name: |main\\evil.txt"));
    EXPECT_TRUE(world.log.Contains("AssetBundleDownLoad refused bundle name: |../outside.txt"));
    EXPECT_EQ(ReadText(world.persist / "outside.txt"), "keep me");
    // Seen from persist/patch, the name main/../../../escape.txt climbs to the parent of the
    // persist folder.
    EXPECT_FALSE(fs::exists(world.root / "escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/kest-abs"));
    // A refused name must not enter the local list either, or the next start would take it for an
    // installed bundle.
    EXPECT_EQ(ReadText(world.persist / "patch/AssetBundles.xml").find("evil"), std::string::npos);
    EXPECT_EQ(UpdateWorld::LoadText("assets/text/a.txt"), "patch-a");
    world.Shutdown(); // drops kept-alive connections before the server stops
}

TEST(VersionCheckPieces, CacheQueryChangesEveryFiveMinutes) {
    using namespace std::chrono;
    const auto t0 = system_clock::time_point(seconds(1700000100)); // a bucket start (UTC)
    // 1700000100 is 300 times 5666667, so t0 opens a five-minute bucket: 299 seconds later is
    // still inside it and 300 seconds later is the next one. The query is a number that grows by
    // one per bucket.
    const std::string q = kest::AssetsUpdater::GetHttpReqPlus(t0);
    EXPECT_EQ(kest::AssetsUpdater::GetHttpReqPlus(t0 + seconds(299)), q);
    EXPECT_NE(kest::AssetsUpdater::GetHttpReqPlus(t0 + seconds(300)), q);
    EXPECT_EQ(std::stoll(kest::AssetsUpdater::GetHttpReqPlus(t0 + seconds(300))),
              std::stoll(q) + 1);
}

TEST(VersionCheckPieces, RetryWaitsDoubleFromOneToThirtySeconds) {
    kest::RetryBackoff backoff;
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) {
        waits.push_back(backoff.Next());
    }
    // Doubling 16 would give 32, which the cap turns into 30, and further calls stay there.
    EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(VersionCheckPieces, ProgressTextMatchesTheSplash) {
    // The last argument picks the form: 1 gives megabytes of 1048576 bytes with two decimals, 2
    // gives a percentage. 1835008 / 1048576 is 1.75 and 3670016 / 1048576 is 3.50.
    EXPECT_EQ(kest::UpdateProgressHub::ProgressText(1048576, 2097152, 1), "1.00M/2.00M");
    EXPECT_EQ(kest::UpdateProgressHub::ProgressText(1048576, 2097152, 2), "50%");
    EXPECT_EQ(kest::UpdateProgressHub::ProgressText(1835008, 3670016, 1), "1.75M/3.50M");
}

TEST(VersionCheckPieces, ConfigKeepsTheLaterOfTwoEqualIdsAndTheSplashShowsProgress) {
    UpdateWorld world("config");
    KestServeHost host(world.www);
    ASSERT_TRUE(host.Start());
    world.PackApp({{"assets/text/a.txt", "base-a"}});
    world.Publish("p1", {{"assets/text/a.txt", "patch-a"}});
    // The first Patch value names a version that was not published, so the update can reach p1
    // only if the later entry wins.
    world.SetConfigXml("<Resource>\n\t<Resource ID=\"Patch\" Value=\"nope\" />\n"
                       "\t<Resource ID=\"Patch\" Value=\"p1\" />\n</Resource>\n");
    world.UseServer(host.port());
    world.Boot();
    auto* splashObject = engine::GameObject::Create("LoginSplashView");
    auto* splash = splashObject->AddComponent<kest::LoginSplashView>();
    auto* bar = engine::GameObject::CreateUI("bar")->AddComponent<engine::Image>();
    splash->updateProgress = engine::Ref<engine::Image>(bar);
    std::vector<int> states;
    // Subscribed before the update starts so that the first report is caught. The handler writes
    // to the local vector, so it is unsubscribed again before that vector is gone.
    const int token =
        kest::UpdateProgressHub::Subscribe([&](double, double, int s) { states.push_back(s); });
    world.StartUpdate();
    ASSERT_TRUE(world.RunToCompletion());
    kest::UpdateProgressHub::Unsubscribe(token);
    EXPECT_EQ(kest::ConfigTool::patchVersion(), "p1");
    ASSERT_FALSE(states.empty());
    // Only the first and the last state are fixed; the reports in between may vary with the timing
    // of the download.
    EXPECT_EQ(states.front(), 1);
    EXPECT_EQ(states.back(), 2);
    EXPECT_GT(bar->fillAmount(), 0.0f);
    world.Shutdown();
}

} // namespace
} // namespace updatetest
