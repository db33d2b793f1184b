/*
 * Feeds damaged copies of valid bundles and zip archives to their readers and checks that the
 * damage comes back as a failed result. The damage tables start from one good byte image, edit a
 * fresh copy per case and expect the read to fail. The good image is read first, so a later
 * failure can be put down to the edit. Cases that run on files write them below the folder of
 * Packed().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/core/Debug.h"
#include "pack/pack/BundleWriter.h"
#include "pack/pack/ZipWriter.h"
#include "tests/engine_assets/AssetFixture.h"

namespace engine {
namespace {

using testing::Bytes;
using testing::Packed;
using testing::ReadAll;

// Stores v with its lowest byte first, so 0x11223344 becomes 44 33 22 11. The caller must make
// sure that four bytes exist at that position.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Rewrites the directory CRC so that a deliberate directory edit passes the checksum.
void FixCrc(Bytes& b) {
    // The directory size is at byte 24 of the header and its CRC at byte 28. The size must still
    // be intact, since the span is built from it without a bounds check.
    std::uint32_t dirSize = 0;
    std::memcpy(&dirSize, b.data() + 24, 4);
    Put32(b, 28, Crc32(std::span(b.data() + kBundleHeaderSize, dirSize)));
}

// The tests work out byte positions from the names "t" and "a.txt" and the type "TextAsset", so a
// change to these, or to the order of the assets, moves the positions they edit.
Bytes TwoAssetBundle() {
    kest::pack::BundleWriter w("t");
    w.AddAsset("a.txt", AssetKind::Text, "TextAsset", Bytes(10, 'a'));
    w.AddAsset("b.png", AssetKind::Texture2D, "Texture2D", Bytes{1, 2, 3});
    return w.Finish();
}

TEST(CorruptBundle, EveryDamagedFormIsAnErrorResult) {
    const Bytes good = TwoAssetBundle();
    {
        auto b = AssetBundle::LoadFromMemory(good);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->LoadAsset<TextAsset>("a.txt")->text(), std::string(10, 'a'));
        // Bad content inside a payload does not stop the bundle from opening. It shows only when
        // that asset is loaded, which gives nothing and logs a message.
        ConsoleCapture console;
        EXPECT_FALSE(b->LoadAsset("b.png")); // payload is not a PNG
        EXPECT_TRUE(console.Contains("Cannot load asset b.png"));
        // TruncatedFileAtAnOffset expects the list of loaded bundles to be empty, so the bundles
        // that do load here have to be unloaded again.
        b->Unload(true);
    }
    std::uint32_t dirSize = 0;
    std::memcpy(&dirSize, good.data() + 24, 4);
    // The first asset's offset field: name (4+5), kind (1), type (4+9) after the bundle
    // name (4+1) and the count (4).
    const std::size_t firstOffset = kBundleHeaderSize + 5 + 4 + 9 + 1 + 13;
    // The text in what is printed when a case fails. Some edits capture dirSize and firstOffset by
    // reference, so they must run within this test.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"header cut", [](Bytes& b) { b.resize(20); }},
        {"directory cut", [&](Bytes& b) { b.resize(kBundleHeaderSize + dirSize / 2); }},
        {"payload cut", [](Bytes& b) { b.pop_back(); }},
        {"magic", [](Bytes& b) { b[0] = 'X'; }},
        {"version", [](Bytes& b) { Put32(b, 8, 99); }},
        {"directory byte", [](Bytes& b) { b[kBundleHeaderSize + 3] ^= 0x40; }},
        {"huge directory size", [](Bytes& b) { Put32(b, 24, 0xFFFFFFF0u); }},
        {"asset offset past payload",
         [&](Bytes& b) {
             // With the CRC made valid again, the rejection has to come from the check of the
             // offset itself.
             Put32(b, firstOffset, 0xFFFFFF00u);
             FixCrc(b);
         }},
        {"huge asset count",
         [](Bytes& b) {
             // The count follows the bundle name, which takes 4 bytes of length and 1 of text. The
             // directory still describes two assets, so a reader that believes the count runs out
             // of data.
             Put32(b, kBundleHeaderSize + 5, 0x7FFFFFFF);
             FixCrc(b);
         }},
        {"unknown kind",
         [](Bytes& b) {
             b[kBundleHeaderSize + 5 + 4 + 9] = 77;
             FixCrc(b);
         }},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        // A new capture per case keeps a message logged by an earlier case from satisfying this
        // one.
        ConsoleCapture console;
        EXPECT_FALSE(AssetBundle::LoadFromMemory(bad)) << c.what;
        EXPECT_TRUE(console.Contains("[AssetBundle] Failed to load")) << c.what;
    }
    // Here the CRC covers the whole image. Flipping one bit of the right value gives one that is
    // sure to be wrong.
    EXPECT_FALSE(AssetBundle::LoadFromMemory(good, Crc32(good) ^ 1));
    auto checked = AssetBundle::LoadFromMemory(good, Crc32(good));
    ASSERT_TRUE(checked);
    checked->Unload(true);
}

TEST(CorruptBundle, TruncatedFileAtAnOffset) {
    ASSERT_TRUE(Packed().result.ok);
    const Bytes bundle = ReadAll(Packed().BundleFile("assets/lua/main.txt"));
    const auto dir = Packed().root / "cut";
    Bytes file(100, 0); // the bundle starts at 100
    // Leaves out the last byte, so the bundle found at offset 100 is one byte short.
    file.insert(file.end(), bundle.begin(), bundle.end() - 1);
    kest::pack::ContentFiles::Write(dir, "b", file);
    ConsoleCapture console;
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "b").string(), 100));
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "b").string(), 1000000));
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "missing").string()));
    // A failed load must leave nothing behind in the list of loaded bundles.
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST(ZipDirectoryRead, DamagedArchivesAreRejected) {
    const auto dir = Packed().root / "zips";
    kest::pack::ZipWriter w(dir / "a.zip");
    // One entry is stored and one compressed. Only the stored one has its plain bytes in the
    // archive, so it is the one compared with 'x' below.
    w.AddBytes("one.txt", Bytes(50, 'x'), kest::pack::ZipWriter::Method::Store);
    w.AddBytes("two.txt", Bytes(500, 'y'), kest::pack::ZipWriter::Method::Deflate);
    w.Commit();
    const Bytes good = ReadAll(dir / "a.zip");
    {
        MemoryByteSource src(good);
        auto zip = ZipDirectory::Read(src);
        ASSERT_TRUE(zip);
        ASSERT_EQ(zip->entries().size(), 2u);
        EXPECT_TRUE(zip->Find("one.txt")->IsStored());
        EXPECT_FALSE(zip->Find("two.txt")->IsStored());
        auto at = ZipDirectory::DataOffset(src, *zip->Find("one.txt"));
        ASSERT_TRUE(at);
        EXPECT_EQ(good[*at], 'x');
    }
    // Data in front of the archive moves every offset by the same amount.
    {
        Bytes shifted(37, 0);
        shifted.insert(shifted.end(), good.begin(), good.end());
        MemoryByteSource src(shifted);
        auto zip = ZipDirectory::Read(src);
        ASSERT_TRUE(zip);
        // The offsets recorded in the archive still count from its old start, so the reader has to
        // add the 37 bytes in front.
        auto at = ZipDirectory::DataOffset(src, *zip->Find("one.txt"));
        ASSERT_TRUE(at);
        EXPECT_EQ(shifted[*at], 'x');
    }
    // The end record is 22 bytes long when the archive has no comment. Within it the entry count
    // is at 10, the directory size at 12 and the directory offset at 16. An offset of 0xFFFFFFFF
    // says that the real value is in a zip64 record, and this archive has none.
    const std::size_t eocd = good.size() - 22;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"end record cut", [](Bytes& b) { b.resize(b.size() - 5); }},
        {"directory size", [&](Bytes& b) { Put32(b, eocd + 12, 0xFFFFFF); }},
        {"directory offset", [&](Bytes& b) { Put32(b, eocd + 16, 0xFFFFFF); }},
        {"entry count", [&](Bytes& b) { b[eocd + 10] = 0xFF; }},
        {"zip64 without locator", [&](Bytes& b) { Put32(b, eocd + 16, 0xFFFFFFFF); }},
        {"central signature",
         [&](Bytes& b) {
             // The directory ends where the end record begins, so going back by its size reaches
             // its first signature.
             std::uint32_t cdSize = 0;
             std::memcpy(&cdSize, b.data() + eocd + 12, 4);
             b[eocd - cdSize] ^= 1;
         }},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        MemoryByteSource src(bad);
        std::string error;
        EXPECT_FALSE(ZipDirectory::Read(src, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A local header that is not there.
    Bytes bad = good;
    // Byte 0 belongs to the local header of one.txt, the first entry. Read() succeeds from the
    // central directory alone, and the damage shows only when DataOffset() looks at the local
    // header.
    bad[0] = 0;
    MemoryByteSource src(bad);
    auto zip = ZipDirectory::Read(src);
    ASSERT_TRUE(zip);
    EXPECT_FALSE(ZipDirectory::DataOffset(src, *zip->Find("one.txt")));
}

} // namespace
} // namespace engine
