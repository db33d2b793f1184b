/*
 * Checks atomic file writing against the real file system: a good write creates or replaces its
 * target, while a failed one returns false with a reason and leaves existing data alone. Each test
 * works in its own folder under the system temp directory, named after the process id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "common/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
    fs::path root = fs::temp_directory_path() / ("kest-atomic-" + std::to_string(::getpid()));
    // A failed ASSERT returns before the closing cleanup, so a folder from an earlier run with the
    // same process id may still be here.
    fs::remove_all(root);
    const fs::path file = root / "a" / "b.txt";
    // Folder a does not exist yet, so the write also has to create missing parents.
    ASSERT_TRUE(kest::WriteFileAtomically(file, std::string_view("one")));
    ASSERT_TRUE(kest::WriteFileAtomically(file, std::string_view("two")));
    EXPECT_EQ(Read(file), "two");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    fs::remove_all(root);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    fs::path root = fs::temp_directory_path() / ("kest-atomic-f-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path file = root / "keep.txt";
    ASSERT_TRUE(kest::WriteFileAtomically(file, std::string_view("old")));
    // A folder in the way of the rename: the target cannot be replaced.
    const fs::path blocked = root / "dir";
    fs::create_directories(blocked / "inside");
    std::string error;
    EXPECT_FALSE(kest::WriteFileAtomically(blocked, std::string_view("new"), &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(fs::exists(blocked.string() + ".tmp"));
    // A parent that is a regular file: nothing can be created below it.
    EXPECT_FALSE(kest::WriteFileAtomically(file / "child.txt", std::string_view("x"), &error));
    EXPECT_EQ(Read(file), "old");
    fs::remove_all(root);
}

} // namespace
