/*
 * Mounts packages made by ContentPacker in the virtual file system and checks lookup, direct
 * access, streams, enumeration and failure reporting. The suite packs one content tree twice,
 * stored and deflated, and the tests share those files, while PhysFS is restarted around each test
 * so that no mount carries over. A stored entry can be located as a real file plus an offset; a
 * compressed one has to be read through PhysFSFileStream. The loose bundles that the packer leaves
 * beside each package serve as the reference bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "pack/pack/ZipWriter.h"
#include "resources/PhysFS.h"
#include "resources/PhysFSException.h"
#include "resources/PhysFSFileStream.h"
#include "resources/PhysFS_DLL.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes ReadRange(const fs::path& p, std::uint64_t offset, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes out(n);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    // Trimmed to what was really read, so a range that runs past the end gives a shorter vector
    // and a failed comparison, not zero padding.
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

// Reads a whole mounted file, sizing the buffer from Length. The constructor throws if the name is
// not found in the search path, which fails the calling test.
Bytes ReadStream(const std::string& name) {
    PhysFSFileStream s(name, PhysFSFileMode::Read);
    Bytes out(static_cast<std::size_t>(s.Length()));
    EXPECT_EQ(s.Read(out, 0, out.size()), static_cast<std::int64_t>(out.size()));
    return out;
}

// Content packed twice (stored and deflated) plus the application archive.
class PhysFSTest : public ::testing::Test {
protected:
    // Runs once for the suite, so tests must leave the stored and deflated output untouched and
    // put their own files under other names in root_.
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("kest-vfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path content = root_ / "content";
        pack::ContentFiles::Write(content, "assets/lua/main.txt", "print('main')");
        // 5000 equal bytes compress well, which gives the deflated package an entry that clearly
        // differs from the stored one.
        pack::ContentFiles::Write(content, "assets/lua/ui/login.txt", std::string(5000, 'x'));
        pack::ContentFiles::Write(content, "streaming/channel_id.txt", "7");
        pack::PackOptions stored{content, root_ / "stored", false, root_ / "app.zip", {}};
        ASSERT_TRUE(pack::ContentPacker::Pack(stored).ok);
        pack::PackOptions deflated{content, root_ / "deflated", true, std::nullopt, {}};
        ASSERT_TRUE(pack::ContentPacker::Pack(deflated).ok);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override {
        // Shutting down first drops any mounts, so Initialize begins with an empty search path.
        PhysFS::Deinitialize();
        PhysFS::Initialize();
    }
    void TearDown() override { PhysFS::Deinitialize(); }

    static fs::path root_;
};
fs::path PhysFSTest::root_;

TEST_F(PhysFSTest, PackageRangeInsideAppArchiveMountsAndLooksUpDirectly) {
    const std::string app = (root_ / "app.zip").string();
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    // main.pkg is stored uncompressed in the application archive, so its bytes form one continuous
    // range that can be mounted without unpacking.
    PhysFS_DLL::ZIP_get_file_offset_length(app.c_str(), "main.pkg", &offset, &length);
    const Bytes pkg = ReadAll(root_ / "stored/main.pkg");
    ASSERT_EQ(length, pkg.size());
    EXPECT_EQ(ReadRange(app, offset, length), pkg);

    // The flag false puts the mount in front of the search path and true puts it at the end.
    // Offset and length choose a range of the file; 0 and 0, as used in later tests, take the
    // whole file. The last argument is the alias needed to remove the mount.
    ASSERT_TRUE(PhysFS::AddToSearchPath(app, false, offset, length, "main"));
    // This "main" is the bundle of that name inside the package, not the mount alias, which
    // happens to be spelled the same.
    EXPECT_TRUE(PhysFS::Exists("main"));
    EXPECT_TRUE(PhysFS::Exists("assets/lua/main.txt"));
    EXPECT_TRUE(PhysFS::IsDirectory("assets/lua"));

    const Bytes bundle = ReadAll(root_ / "stored/bundles/assets/lua/ui/login.txt");
    EXPECT_EQ(ReadStream("assets/lua/ui/login.txt"), bundle);

    std::string real; // small capacity: the long path needs the retry
    // Guards the premise of the test: if the string's initial capacity already fitted the path,
    // the retry with a larger buffer would not be exercised.
    ASSERT_LT(real.capacity(), app.size());
    std::uint64_t at = 0;
    ASSERT_EQ(PhysFS::GetDirectFile("assets/lua/ui/login.txt", real, at),
              static_cast<int>(PhysFSFileState::DirectAccess));
    EXPECT_EQ(real, app);
    // The offset counts from the start of app.zip, not of the package inside it, so it already
    // includes the package's own offset.
    EXPECT_EQ(ReadRange(app, at, bundle.size()), bundle);
    EXPECT_EQ(PhysFS::GetRealDir("main"), app);

    // Path and alias must both match; the right file with the wrong alias removes nothing.
    EXPECT_FALSE(PhysFS::RemoveFromSearchPath(app, "other"));
    EXPECT_TRUE(PhysFS::RemoveFromSearchPath(app, "main"));
    EXPECT_FALSE(PhysFS::Exists("main"));
    EXPECT_TRUE(PhysFS::GetSearchPath().empty());
}

TEST_F(PhysFSTest, CompressedEntriesReadThroughStreamsOnly) {
    const std::string pkg = (root_ / "deflated/main.pkg").string();
    ASSERT_TRUE(PhysFS::AddToSearchPath(pkg, true, 0, 0, "main"));
    // Filled beforehand to prove that the call clears the path when it cannot offer direct access.
    std::string real = "stale";
    std::uint64_t at = 0;
    EXPECT_EQ(PhysFS::GetDirectFile("assets/lua/ui/login.txt", real, at),
              static_cast<int>(PhysFSFileState::Compressed));
    EXPECT_TRUE(real.empty());
    EXPECT_EQ(ReadStream("assets/lua/ui/login.txt"),
              ReadAll(root_ / "deflated/bundles/assets/lua/ui/login.txt"));
}

TEST_F(PhysFSTest, DirectoryMountedInFrontHidesThePackagedFile) {
    const fs::path patch = root_ / "patch";
    pack::ContentFiles::Write(patch, "assets/lua/main.txt", "patched");
    ASSERT_TRUE(PhysFS::AddToSearchPath((root_ / "stored/main.pkg").string(), true, 0, 0, "main"));
    // Mounted second but in front, so its copy of main.txt is found before the packaged one.
    ASSERT_TRUE(PhysFS::AddToSearchPath(patch.string(), false, 0, 0, ""));

    const Bytes got = ReadStream("assets/lua/main.txt");
    EXPECT_EQ(std::string(got.begin(), got.end()), "patched");
    std::string real;
    // A non-zero start makes the later check for 0 meaningful: a loose file begins at its first
    // byte.
    std::uint64_t at = 99;
    ASSERT_EQ(PhysFS::GetDirectFile("assets/lua/main.txt", real, at), 0);
    EXPECT_EQ(fs::path(real), patch / "assets/lua/main.txt");
    EXPECT_EQ(at, 0u);
    // Files only in the package still come from it.
    EXPECT_EQ(PhysFS::GetRealDir("main"), (root_ / "stored/main.pkg").string());

    EXPECT_EQ(PhysFS::GetRealDir("missing.txt"), std::nullopt);
    real = "stale";
    EXPECT_EQ(PhysFS::GetDirectFile("missing.txt", real, at),
              static_cast<int>(PhysFSFileState::NotExists));
    EXPECT_TRUE(real.empty());
    // A directory is visible to IsDirectory, but it has no bytes to locate and so counts as not
    // existing here.
    EXPECT_EQ(PhysFS::GetDirectFile("assets/lua", real, at),
              static_cast<int>(PhysFSFileState::NotExists));

    // Unmounting the patch uncovers the packaged file again, with nothing cached from the front
    // mount.
    ASSERT_TRUE(PhysFS::RemoveFromSearchPath(patch.string(), ""));
    const Bytes packaged = ReadStream("assets/lua/main.txt");
    EXPECT_EQ(packaged, ReadAll(root_ / "stored/bundles/assets/lua/main.txt"));
}

TEST_F(PhysFSTest, EnumerationKeepsEveryByteOfANonAsciiName) {
    const fs::path dir = root_ / "names";
    const std::string name = "caf\xc3\xa9.txt";
    pack::ContentFiles::Write(dir, name, "x");
    ASSERT_TRUE(PhysFS::AddToSearchPath(dir.string(), false, 0, 0, ""));
    const auto files = PhysFS::EnumerateFiles("");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], name);
    // Three letters, two bytes for the accented one in UTF-8, and four for ".txt" make 9; a
    // conversion that dropped or replaced a byte would change this.
    EXPECT_EQ(files[0].size(), 9u);
}

TEST_F(PhysFSTest, QueriesBeforeInitialisationAnswerEmpty) {
    // Undoes the Initialize from SetUp, so the queries run against a library that is not started.
    PhysFS::Deinitialize();
    EXPECT_TRUE(PhysFS::GetSearchPath().empty());
    EXPECT_TRUE(PhysFS::EnumerateFiles("/").empty());
}

TEST_F(PhysFSTest, BadMountsFailWithoutThrowing) {
    const std::string pkg = (root_ / "stored/main.pkg").string();
    const auto size = static_cast<std::uint32_t>(fs::file_size(pkg));
    EXPECT_FALSE(PhysFS::AddToSearchPath((root_ / "nothing.pkg").string(), false, 0, 0, "a"));
    // A range of the full size that starts at 10 ends ten bytes beyond the file.
    EXPECT_FALSE(PhysFS::AddToSearchPath(pkg, false, 10, size, "b"));        // past the end
    EXPECT_FALSE(PhysFS::AddToSearchPath(pkg, false, 7, 100, "c"));          // not an archive
    EXPECT_FALSE(PhysFS::AddToSearchPath(root_.string(), false, 1, 1, "d")); // range of a dir
    EXPECT_FALSE(PhysFS::RemoveFromSearchPath(pkg, "main"));
    // A refused mount must leave no partial entry behind.
    EXPECT_TRUE(PhysFS::GetSearchPath().empty());
}

TEST_F(PhysFSTest, SameFileUnderTwoAliasesIsTwoMounts) {
    const std::string pkg = (root_ / "stored/main.pkg").string();
    ASSERT_TRUE(PhysFS::AddToSearchPath(pkg, true, 0, 0, "one"));
    ASSERT_TRUE(PhysFS::AddToSearchPath(pkg, true, 0, 0, "two"));
    EXPECT_EQ(PhysFS::GetSearchPath().size(), 2u);
    // Mounts are told apart by alias, so removing "one" leaves "two" serving the same file.
    ASSERT_TRUE(PhysFS::RemoveFromSearchPath(pkg, "one"));
    EXPECT_TRUE(PhysFS::Exists("main"));
    std::string real;
    std::uint64_t at = 0;
    EXPECT_EQ(PhysFS::GetDirectFile("main", real, at), 0);
    EXPECT_EQ(real, pkg);
}

TEST_F(PhysFSTest, StreamFailuresAndLimits) {
    ASSERT_TRUE(PhysFS::AddToSearchPath((root_ / "stored/main.pkg").string(), true, 0, 0, "main"));
    PhysFSFileStream s("assets/lua/main.txt", PhysFSFileMode::Read, 4096);
    EXPECT_TRUE(s.CanRead());
    EXPECT_TRUE(s.CanWrite()); // capabilities do not follow the open mode
    EXPECT_TRUE(s.CanSeek());

    // Both origins must be refused even with a distance of 0. The catch blocks are there to
    // compare the message, which EXPECT_THROW cannot do.
    for (auto origin : {engine::SeekOrigin::Current, engine::SeekOrigin::End}) {
        try {
            s.Seek(0, origin);
            ADD_FAILURE() << "seek did not throw";
        } catch (const PhysFSException& e) {
            EXPECT_STREQ(e.what(), "Only seek origin of \"Begin\" is supported");
        }
    }
    try {
        s.SetLength(1);
        ADD_FAILURE() << "SetLength did not throw";
    } catch (const engine::NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "SetLength method not supported in PhysFSFileStream objects.");
    }

    const auto length = s.Length();
    EXPECT_EQ(s.Seek(length - 3, engine::SeekOrigin::Begin), length - 3);
    Bytes buf(16);
    // Three bytes remain, so a request for 10 returns 3 and places them from index 2 of the
    // buffer. The next read is at the end and returns 0.
    EXPECT_EQ(s.Read(buf, 2, 10), 3); // short count at the end, no error
    EXPECT_EQ(s.Read(buf, 0, 10), 0);
    // Start 10 plus count 10 is 20, more than the 16 bytes of the buffer.
    EXPECT_THROW(s.Read(buf, 10, 10), std::out_of_range);
    s.SetPosition(0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_THROW(s.Write(buf, 0, 1), PhysFSException); // opened for reading
    s.Close();
    EXPECT_TRUE(s.IsClosed());
    // A closed stream throws instead of reporting its last known length.
    EXPECT_THROW(s.Length(), PhysFSException);
}

TEST_F(PhysFSTest, OpenFailuresCarryTheirMessages) {
    try {
        // The cast forces a value outside the valid modes, which is rejected with its own message
        // before the name matters.
        PhysFSFileStream s("x", static_cast<PhysFSFileMode>(3));
        ADD_FAILURE() << "bad mode accepted";
    } catch (const PhysFSException& e) {
        EXPECT_STREQ(e.what(), "Invalid FileMode specified");
    }
    try {
        PhysFSFileStream s("missing.txt", PhysFSFileMode::Read);
        ADD_FAILURE() << "missing file opened";
    } catch (const PhysFSException& e) {
        // The wording belongs to the library, so only the presence of a reason is checked.
        EXPECT_STRNE(e.what(), "");
    }
    // No write directory is set, so writing fails with the library's reason.
    EXPECT_THROW(PhysFSFileStream("out.txt", PhysFSFileMode::Write), PhysFSException);
    EXPECT_THROW(PhysFSFileStream("out.txt", PhysFSFileMode::Append), PhysFSException);
}

TEST_F(PhysFSTest, ZipLocatorRejectsWhatItCannotServe) {
    const fs::path zip = root_ / "mixed.zip";
    pack::ZipWriter w(zip);
    // Round brackets matter: Bytes(100, 1) is a hundred bytes of value 1, while braces would make
    // two bytes.
    w.AddBytes("stored.bin", Bytes(100, 1), pack::ZipWriter::Method::Store);
    w.AddBytes("packed.bin", Bytes(1000, 2), pack::ZipWriter::Method::Deflate);
    w.Commit();
    const Bytes whole = ReadAll(zip);
    const fs::path cut = root_ / "cut.zip";
    // A zip reader finds the directory through the end record in the last bytes of the file.
    // Cutting 10 bytes breaks that record although the entry's data is still there.
    pack::ContentFiles::Write(root_, "cut.zip", Bytes(whole.begin(), whole.end() - 10));

    std::uint32_t offset = 1;
    std::uint32_t length = 1;
    EXPECT_EQ(PhysFS_DLL::ZIP_get_file_offset_length(zip.c_str(), "stored.bin", &offset, &length),
              1);
    EXPECT_EQ(ReadRange(zip, offset, length), Bytes(100, 1));
    struct Case {
        fs::path zip;
        const char* entry;
    } cases[] = {{zip, "packed.bin"},
                 {zip, "nothing.bin"},
                 {cut, "stored.bin"},
                 {root_ / "absent.zip", "stored.bin"}};
    for (const auto& c : cases) {
        // Reset to 1 for every row, so the zeros checked below must have been written by the
        // failing call itself.
        offset = length = 1;
        EXPECT_EQ(PhysFS_DLL::ZIP_get_file_offset_length(c.zip.c_str(), c.entry, &offset, &length),
                  0)
            << c.zip << " " << c.entry;
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(length, 0u);
    }
}

} // namespace
} // namespace kest
