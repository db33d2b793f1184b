/*
 * Checks how log values are joined into text, given a level and time prefix, passed to a listener
 * and written to a file. The logger's state is static, so the fixture resets it and installs a
 * listener that records text and level. Tests that need a file call Init with a path in their own
 * folder, log through the normal calls, then compare the lines read back with what the listener
 * heard. The file is a ring of 1026 lines, and a repeated error reaches neither the listener nor
 * the file.
 */
#include "boot/LogTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kest {
namespace {

namespace fs = std::filesystem;

class LogToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test its own folder, also when several test
        // processes run side by side.
        dir_ = fs::temp_directory_path() /
               ("kest-logtool-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // File logging starts off here, so a test that does not call Init writes no file.
        LogTool::sbFileLog = false;
        LogTool::sstrLastFileLog.clear();
        // The ring test leaves this count at 4, so it is cleared for whichever test comes next.
        LogTool::siLogCount = 0;
        LogTool::callback = [this](const std::string& text, int level) {
            heard_.emplace_back(text, level);
        };
    }
    void TearDown() override {
        // The listener points into this fixture, so it has to go before the fixture does.
        LogTool::callback = nullptr;
        LogTool::sbFileLog = false;
        fs::remove_all(dir_);
    }

    // A file that cannot be opened gives an empty list, not an error. Tests that expect a file
    // therefore check the number of lines.
    static std::vector<std::string> ReadLines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The message after the "[Log MM-dd HH:mm:ss]" prefix.
    static std::string Message(const std::string& line) {
        // The cut is at the first bracket, so a message with its own ']' stays whole. A line
        // without any bracket is returned unchanged.
        auto pos = line.find(']');
        return pos == std::string::npos ? line : line.substr(pos + 1);
    }

    fs::path dir_;
    std::vector<std::pair<std::string, int>> heard_;
};

TEST_F(LogToolTest, ValuesAreJoinedAndAbsentOnesKeepTheirSeparators) {
    // The missing third value still gets its place, which is why two separators stand together in
    // "a|5||b".
    EXPECT_EQ(LogTool::StringBuilderContent("a", 5, std::nullopt, "b"), "a|5||b");
    EXPECT_EQ(LogTool::StringBuilderContent(), "");
    EXPECT_EQ(LogTool::StringBuilderContent(nullptr), "");
    // A null C string counts as an absent value, so the result below starts with a separator.
    const char* none = nullptr;
    std::optional<int> seven = 7;
    EXPECT_EQ(LogTool::StringBuilderContent(none, seven, true, 2.5, std::string("s"), 'c'),
              "|7|true|2.5|s|c");
    // A ready-made Values list follows the same rule: two absent values after "a" leave two
    // trailing separators.
    EXPECT_EQ(LogTool::StringBuilderContent(LogTool::Values{"a", std::nullopt, std::nullopt}),
              "a||");
    EXPECT_EQ(LogTool::StringBuilderContent(LogTool::Values{}), "");

    LogTool::Log("a", 5, std::nullopt, "b");
    LogTool::Log(LogTool::Values{"x", std::nullopt, "y"});
    ASSERT_EQ(heard_.size(), 2u);
    EXPECT_EQ(heard_[0], (std::pair<std::string, int>{"a|5||b", 0}));
    EXPECT_EQ(heard_[1].first, "x||y");
}

TEST_F(LogToolTest, PrefixesCarryTheLevelAndTheLocalTime) {
    const std::regex time(R"(\d\d-\d\d \d\d:\d\d:\d\d\])");
    // Levels 0 and 1 have their own words. Everything else tried here, even 7 and -1, is labelled
    // as an error.
    const std::pair<int, std::string> cases[] = {
        {0, "[Log "}, {1, "[Warn "}, {2, "[Error "}, {7, "[Error "}, {-1, "[Error "}};
    for (const auto& [level, text] : cases) {
        const std::string prefix = LogTool::StringBuilderCurrTime(level);
        // rfind with position 0 tests whether the prefix starts with the text. It is an ASSERT
        // because the substr below relies on it.
        ASSERT_EQ(prefix.rfind(text, 0), 0u) << prefix;
        EXPECT_TRUE(std::regex_match(prefix.substr(text.size()), time)) << prefix;
    }
    // The first argument is the level. Unlike StringBuilderContent, this call puts no separator
    // between values, so "a", 1, "b" becomes "a1b".
    const std::string built = LogTool::StringBuilder(1, "a", 1, "b");
    EXPECT_EQ(built.substr(0, 6), "[Warn ");
    EXPECT_EQ(Message(built), "a1b");
}

TEST_F(LogToolTest, LevelsReachListenerAndFile) {
    const fs::path path = dir_ / std::string(LogTool::Name);
    ASSERT_TRUE(LogTool::Init(path.string()));
    EXPECT_EQ(LogTool::GetStrLogPath(), path.string());
    LogTool::Log("info");
    LogTool::LogWarning("warn", 1);
    LogTool::LogError("Load fail", "x.png");
    // Neither LogDebug nor a failed Assert leaves a trace: the listener hears three messages and
    // the file has three lines.
    LogTool::LogDebug("ignored");
    LogTool::Assert(false, "ignored");
    EXPECT_EQ(heard_, (std::vector<std::pair<std::string, int>>{
                          {"info", 0}, {"warn|1", 1}, {"Load fail|x.png", 2}}));
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[Log \d\d-\d\d \d\d:\d\d:\d\d\]info)")));
    // The 14 characters are the date and time: five for the date, one space and eight for the
    // time.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[Warn [-\d :]{14}\]warn\|1)")));
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex(R"(\[Error [-\d :]{14}\]Load fail\|x\.png)")));
}

TEST_F(LogToolTest, RepeatedErrorsAreDroppedUntilAnotherErrorComes) {
    const fs::path path = dir_ / "System.txt";
    LogTool::Init(path.string());
    LogTool::LogError("same");
    LogTool::Log("between"); // other levels do not reset the rule
    LogTool::LogError("same");
    LogTool::LogError("other");
    LogTool::LogError("same");
    LogTool::LogError("");
    LogTool::LogError(""); // an empty message is never a repeat
    // An absent value turns into empty text, so it is not dropped as a repeat either.
    LogTool::LogError(std::nullopt);
    std::vector<std::string> heard;
    for (const auto& [text, level] : heard_) {
        heard.push_back(text);
    }
    // Eight calls give seven entries. The second "same" is dropped although "between" came before
    // it, while the third passes because "other" was the last error by then.
    const std::vector<std::string> expected{"same", "between", "other", "same", "", "", ""};
    EXPECT_EQ(heard, expected);
    std::vector<std::string> written;
    for (const auto& line : ReadLines(path)) {
        written.push_back(Message(line));
    }
    // The file must agree with the listener, so a dropped repeat is skipped in both places.
    EXPECT_EQ(written, expected);
}

TEST_F(LogToolTest, WithFileLoggingOffOnlyTheListenerHears) {
    const fs::path path = dir_ / "System.txt";
    LogTool::Init(path.string());
    LogTool::Log("kept");
    LogTool::SetPrintLog(false);
    LogTool::Log("a");
    LogTool::LogWarning("b");
    LogTool::LogError("c");
    EXPECT_EQ(heard_.size(), 4u);
    // All four messages were heard, but just "kept" was written before file logging went off.
    EXPECT_EQ(ReadLines(path).size(), 1u);
    LogTool::SetPrintLog(true);
    LogTool::Log("again");
    // Switching file logging back on continues the same file: "kept" is still there and "again"
    // follows it.
    EXPECT_EQ(ReadLines(path).size(), 2u);
}

TEST_F(LogToolTest, TheFileIsARingThatRestartsAtTheTopAfter1026Lines) {
    const fs::path path = dir_ / "System.txt";
    LogTool::Init(path.string());
    char text[8];
    // 1030 messages are four more than the ring holds, so L1027 to L1030 overwrite the first four
    // lines.
    for (int i = 1; i <= 1030; ++i) {
        std::snprintf(text, sizeof(text), "L%04d", i); // same width: overwrites line by line
        LogTool::Log(text);
    }
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1026u);
    EXPECT_EQ(Message(lines[0]), "L1027");
    EXPECT_EQ(Message(lines[1]), "L1028");
    EXPECT_EQ(Message(lines[3]), "L1030");
    EXPECT_EQ(Message(lines[4]), "L0005"); // the oldest surviving line
    EXPECT_EQ(Message(lines[1025]), "L1026");
    // The count starts again with the ring: 1030 messages minus one full round of 1026 leaves 4.
    EXPECT_EQ(LogTool::siLogCount, 4);
}

TEST_F(LogToolTest, InitReplacesThePreviousFile) {
    const fs::path path = dir_ / "System.txt";
    {
        // The inner block closes the stream, so the old text is on disk before Init opens the same
        // path.
        std::ofstream old(path);
        old << "previous run\n";
    }
    LogTool::Init(path.string());
    LogTool::Log("fresh");
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]), "fresh");
}

TEST_F(LogToolTest, AnUnopenableFileThrowsAndLeavesTheListener) {
    // The folder "missing" is never created, and Init does not create it, so opening the file
    // fails.
    const fs::path path = dir_ / "missing" / "System.txt";
    EXPECT_THROW(LogTool::Init(path.string()), std::system_error);
    // After the failed Init, logging must go on without a file, and both messages still reach the
    // listener.
    LogTool::Log("still heard");
    LogTool::LogError("and this");
    EXPECT_EQ(heard_.size(), 2u);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace kest
