/*
 * Checks the first steps of the program: event dispatch, reading the channel file, the chain of
 * startup stages up to the version check, and decoding of loaded files. The dispatcher and parsing
 * tests call their code directly. The chain tests create a real Main, step the engine and swap the
 * version check for a probe that stops the chain. They depend on statics such as paths, the
 * channel and the stage name, so their fixture saves or resets these around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/EventDispatcher.h"
#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "boot/Main.h"
#include "boot/MainStages.h"
#include "data/VarBank.h"
#include "engine/core/Application.h"
#include "engine/core/Debug.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"

using kest::EventDispatcher;
using kest::Main;
using kest::OnBubbleEventHandler;
using kest::VarBank;

// Stands in for the version check: it only records that the chain reached it and holds
// the chain there, so nothing after the channel step runs.
class ChannelProbeStage : public engine::Behaviour, public kest::IVersionCheckStage {
public:
    // Static because the startup chain creates the stage itself and the tests hold no pointer to
    // it.
    inline static int reached = 0;
    // The continuation is left unnamed and is not called, which is what holds the chain at this
    // point.
    void CheckVersion(std::function<void()>) override { ++reached; }
};
// Main is given the stage as a type name in text, so the probe must be registered under exactly
// this name to be found.
KEST_TYPE(ChannelProbeStage, (engine::Behaviour), ())

namespace {

// The length comes from the view, so zero bytes inside the data are copied too.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(EventDispatcherTest, SameHandlerTwiceIsKeptOnceAndCalledOnce) {
    EventDispatcher d;
    int calls = 0;
    OnBubbleEventHandler h([&](const kest::VarBankPtr&) { ++calls; });
    d.AddEventListener(1000, h);
    d.AddEventListener(1000, h);
    // A null bank is allowed. The result is true because the event has a listener list.
    EXPECT_TRUE(d.DispatchEvent(1000, nullptr));
    EXPECT_EQ(calls, 1);
}

TEST(EventDispatcherTest, TheBankGoesBackToItsPoolInEveryCase) {
    EventDispatcher d;
    auto unheard = VarBank::CreateVarBank();
    unheard->AddInt(1);
    // Nobody listens to 1001 yet, so the result is false. The bank is still handed back, which
    // marks it and empties it.
    EXPECT_FALSE(d.DispatchEvent(1001, unheard));
    EXPECT_TRUE(unheard->bDestroy);
    EXPECT_EQ(unheard->GetCount(), 0);

    d.AddEventListener(1001, OnBubbleEventHandler([](const kest::VarBankPtr& bank) {
                           // The handler must still see the value, so the bank may be released
                           // only after the handlers have run.
                           EXPECT_EQ(bank->GetInt(0), 9);
                           throw std::runtime_error("handler failed");
                       }));
    auto heard = VarBank::CreateVarBank();
    heard->AddInt(9);
    // The exception reaches the caller, and the bank is released all the same. Code that releases
    // it only after a normal return would fail the next check.
    EXPECT_THROW(d.DispatchEvent(1001, heard), std::runtime_error);
    EXPECT_TRUE(heard->bDestroy);
}

TEST(EventDispatcherTest, ChangesDuringDispatchShowInTheNextDispatch) {
    EventDispatcher d;
    std::vector<std::string> calls;
    OnBubbleEventHandler late([&](const kest::VarBankPtr&) { calls.push_back("late"); });
    // Declared before it gets its value, so that the lambda can capture it by reference and later
    // remove itself by that name.
    OnBubbleEventHandler self;
    self = OnBubbleEventHandler([&](const kest::VarBankPtr&) {
        calls.push_back("self");
        d.RemoveEventListener(2001, self);
        d.AddEventListener(2001, late);
    });
    OnBubbleEventHandler other([&](const kest::VarBankPtr&) { calls.push_back("other"); });
    d.AddEventListener(2001, self);
    d.AddEventListener(2001, other);

    d.DispatchEvent(2001, nullptr);
    // The running dispatch works on the list as it was at the start: "other" is not skipped when
    // "self" removes itself, and "late" is not called yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other"}));
    calls.clear();
    d.DispatchEvent(2001, nullptr);
    // Handlers run in the order they were added, so the new one comes after "other".
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "late"}));
}

TEST(EventDispatcherTest, EmptiedListStillCountsAndClearingIsForEditorsOnly) {
    EventDispatcher d;
    OnBubbleEventHandler h([](const kest::VarBankPtr&) {});
    EXPECT_FALSE(d.HasEventListener(5));
    d.AddEventListener(5, h);
    d.RemoveEventListener(5, h);
    // Removing the last handler leaves an empty list behind. It still counts as a listener, so the
    // dispatch below returns true with nothing called.
    EXPECT_TRUE(d.HasEventListener(5));
    EXPECT_TRUE(d.DispatchEvent(5, nullptr));

    // Outside the editor, RemoveEventListeners changes nothing. The flag is shared by the whole
    // process, so the test ends by setting it to false.
    engine::Application::isEditor = false;
    d.RemoveEventListeners();
    EXPECT_TRUE(d.HasEventListener(5));
    engine::Application::isEditor = true;
    d.RemoveEventListeners();
    EXPECT_FALSE(d.HasEventListener(5));
    engine::Application::isEditor = false;
}

TEST(StartupChannelTest, ChannelFileContent) {
    struct Case {
        const char* content;
        std::optional<std::int32_t> channel;
    };
    // Blanks around the number, line ends and a byte order mark are skipped, and a minus sign is
    // allowed. What remains must be one decimal number that fits 32 bits, so 99999999999 is
    // refused, not cut. The mark and "5" are separate literals because the compiler would
    // otherwise read the digit as part of the hex escape.
    const Case cases[] = {
        {"  12 ", 12},
        {"12\r\n", 12},
        {"\xEF\xBB\xBF"
         "5",
         5},
        {"-3", -3},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes around the content make blank cases readable in a failure message.
        EXPECT_EQ(Main::ParseChannel(c.content), c.channel) << "'" << c.content << "'";
    }
}

// The real chain from Main's Start up to the version check, with the channel file in a
// temporary streaming-assets folder.
class StartupChannelChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Objects left by an earlier test go first, so that Step runs just what this test creates.
        engine::Engine::Reset();
        dir_ = std::filesystem::temp_directory_path() /
               ("kest-startup-channel-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        savedStreaming_ = engine::Application::streamingAssetsPath;
        savedPersistent_ = engine::Application::persistentDataPath;
        engine::Application::streamingAssetsPath = dir_.string();
        engine::Application::persistentDataPath = dir_.string();
        kest::AppConfig::Install(std::make_shared<kest::AppConfig>());
        kest::ConfigTool::channelID = 0;
        savedStage_ = Main::versionCheckType;
        // Must be set before Main reaches this stage, since Main picks the stage by this name.
        Main::versionCheckType = "ChannelProbeStage";
        ChannelProbeStage::reached = 0;
        kest::LogTool::sstrLastFileLog.clear();
        kest::LogTool::callback = [this](const std::string& message, int level) {
            // Level 2 is marked "E:" and everything else "I:", so a warning cannot be told from an
            // information line here.
            log_.push_back((level == 2 ? "E:" : "I:") + message);
        };
    }
    void TearDown() override {
        // Main and its stages are removed first, while the paths and settings they may use are
        // still in place.
        engine::Engine::Reset();
        kest::GlobalManager::Reset();
        kest::LogTool::callback = nullptr;
        kest::LogTool::sbFileLog = false;
        kest::AppConfig::Uninstall();
        kest::ConfigTool::channelID = 0;
        Main::versionCheckType = savedStage_;
        engine::Application::streamingAssetsPath = savedStreaming_;
        engine::Application::persistentDataPath = savedPersistent_;
        std::filesystem::remove_all(dir_);
    }

    void WriteChannelFile(std::string_view content) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Main starts. Binary mode keeps line ends exactly as given.
        std::ofstream(dir_ / Main::kChannelFileName, std::ios::binary) << content;
    }
    // Starts Main and steps frames until the chain reaches the version check.
    void RunToVersionCheck() {
        engine::GameObject::Create("Main")->AddComponent<Main>();
        // At most 50 frames are run, one second of engine time, so a broken chain ends in a failed
        // check and not in an endless loop.
        for (int frame = 0; frame < 50 && ChannelProbeStage::reached == 0; ++frame) {
            engine::Engine::Step(0.02f);
        }
        // An ASSERT inside a helper leaves just the helper, so the calling test goes on with its
        // own checks. The exact count also catches a stage that was started twice.
        ASSERT_EQ(ChannelProbeStage::reached, 1);
    }
    // The whole line must match, including the "E:" or "I:" mark added by the listener.
    bool Logged(std::string_view line) const {
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }

    std::filesystem::path dir_;
    std::string savedStreaming_, savedPersistent_, savedStage_;
    std::vector<std::string> log_;
};

TEST_F(StartupChannelChainTest, ChannelFileSetsTheChannel) {
    // The blanks and the line end show that the file goes through the same trimming as
    // ParseChannel.
    WriteChannelFile(" 12 \n");
    RunToVersionCheck();
    EXPECT_EQ(kest::ConfigTool::channelID, 12);
}

TEST_F(StartupChannelChainTest, MissingFileIsLoggedWithItsLocationAndTheChainGoesOn) {
    RunToVersionCheck();
    std::string location = dir_.string() + "/" + Main::kChannelFileName;
    EXPECT_TRUE(Logged("I:OnLoadChannel is error:|" + location));
    // The step after loading still runs, with empty content, so a missing file does not stop the
    // startup. It is logged as information, not as an error.
    EXPECT_TRUE(Logged("I:OnLoadChannelSucceed:|"));
    EXPECT_EQ(kest::ConfigTool::channelID, 0);
}

TEST_F(StartupChannelChainTest, ContentThatIsNoNumberIsLoggedAndKeepsZero) {
    WriteChannelFile("twelve");
    RunToVersionCheck();
    // Unlike a missing file, unusable content is logged as an error together with the text that
    // was found.
    EXPECT_TRUE(Logged("E:OnLoadChannelSucceed: not a decimal integer:|twelve"));
    EXPECT_EQ(kest::ConfigTool::channelID, 0);
}

TEST(StartupFileTest, ByteOrderMarksSelectTheEncodingAndAreDropped) {
    const std::string e = "\xC3\xA9"; // é in UTF-8
    struct Case {
        const char* name;
        // A std::string, because several inputs contain zero bytes that would end a C string
        // early. The s suffix in the table keeps them for the same reason.
        std::string bytes;
        std::string utf8;
    };
    using namespace std::string_literals;
    // The little-endian UTF-32 mark starts with the same two bytes as the UTF-16 one, so the
    // longer mark has to be tested first. The pair case joins two 16-bit units into one four-byte
    // character. An invalid byte, or a single byte left at the end of UTF-16, becomes the
    // replacement character EF BF BD.
    const Case cases[] = {
        {"none", "a" + e, "a" + e},
        {"utf-8",
         "\xEF\xBB\xBF"
         "a" +
             e,
         "a" + e},
        {"utf-16 le",
         "\xFF\xFE"
         "a\0\xE9\0"s,
         "a" + e},
        {"utf-16 be", "\xFE\xFF\0a\0\xE9"s, "a" + e},
        {"utf-16 le pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"utf-32 le", "\xFF\xFE\0\0a\0\0\0\xE9\0\0\0"s, "a" + e},
        {"utf-32 be", "\0\0\xFE\xFF\0\0\0a\0\0\0\xE9"s, "a" + e},
        {"invalid utf-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"odd utf-16",
         "\xFF\xFE"
         "a\0b"s,
         "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto out = Main::DecodeToUtf8(Bytes(c.bytes));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.utf8) << c.name;
    }
}

TEST(StartupFileTest, MissingOrUnreadableFilesGiveNothingAndAConsoleLine) {
    engine::ConsoleCapture console;
    auto dir = std::filesystem::temp_directory_path() / "kest-startup-files";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(Main::ReadFileToBytes((dir / "missing.txt").string()), std::nullopt);
    EXPECT_TRUE(console.Contains("[warning] 文件不存在: "));
    // A folder exists but cannot be read as a file, so this takes the error path and not the
    // missing-file warning.
    EXPECT_EQ(Main::TryLoadLuaFromFile(dir.string()), std::nullopt);
    EXPECT_TRUE(console.Contains("[error] 读取文件错误: "));

    std::ofstream(dir / "empty.txt").close();
    // An empty file gives an empty vector, which differs from no value. Callers can tell "nothing
    // in it" from "could not be read".
    EXPECT_EQ(Main::TryLoadLuaFromFile((dir / "empty.txt").string()), std::vector<std::uint8_t>{});
    std::filesystem::remove_all(dir);
}

} // namespace
