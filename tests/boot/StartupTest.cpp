#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "boot/EventDispatcher.h"
#include "boot/Main.h"
#include "data/VarBank.h"
#include "engine/core/Application.h"
#include "engine/core/Debug.h"

using kest::EventDispatcher;
using kest::Main;
using kest::OnBubbleEventHandler;
using kest::VarBank;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(EventDispatcherTest, SameHandlerTwiceIsKeptOnceAndCalledOnce) {
    EventDispatcher d;
    int calls = 0;
    OnBubbleEventHandler h([&](const kest::VarBankPtr&) { ++calls; });
    d.AddEventListener(1000, h);
    d.AddEventListener(1000, h);
    EXPECT_TRUE(d.DispatchEvent(1000, nullptr));
    EXPECT_EQ(calls, 1);
}

TEST(EventDispatcherTest, TheBankGoesBackToItsPoolInEveryCase) {
    EventDispatcher d;
    auto unheard = VarBank::CreateVarBank();
    unheard->AddInt(1);
    EXPECT_FALSE(d.DispatchEvent(1001, unheard));
    EXPECT_TRUE(unheard->bDestroy);
    EXPECT_EQ(unheard->GetCount(), 0);

    d.AddEventListener(1001, OnBubbleEventHandler([](const kest::VarBankPtr& bank) {
                           EXPECT_EQ(bank->GetInt(0), 9);
                           throw std::runtime_error("handler failed");
                       }));
    auto heard = VarBank::CreateVarBank();
    heard->AddInt(9);
    EXPECT_THROW(d.DispatchEvent(1001, heard), std::runtime_error);
    EXPECT_TRUE(heard->bDestroy);
}

TEST(EventDispatcherTest, ChangesDuringDispatchShowInTheNextDispatch) {
    EventDispatcher d;
    std::vector<std::string> calls;
    OnBubbleEventHandler late([&](const kest::VarBankPtr&) { calls.push_back("late"); });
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
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other"}));
    calls.clear();
    d.DispatchEvent(2001, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "late"}));
}

TEST(EventDispatcherTest, EmptiedListStillCountsAndClearingIsForEditorsOnly) {
    EventDispatcher d;
    OnBubbleEventHandler h([](const kest::VarBankPtr&) {});
    EXPECT_FALSE(d.HasEventListener(5));
    d.AddEventListener(5, h);
    d.RemoveEventListener(5, h);
    EXPECT_TRUE(d.HasEventListener(5));
    EXPECT_TRUE(d.DispatchEvent(5, nullptr));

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
        EXPECT_EQ(Main::ParseChannel(c.content), c.channel) << "'" << c.content << "'";
    }
}

TEST(StartupFileTest, ByteOrderMarksSelectTheEncodingAndAreDropped) {
    const std::string e = "\xC3\xA9"; // é in UTF-8
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    };
    using namespace std::string_literals;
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
    EXPECT_EQ(Main::TryLoadLuaFromFile(dir.string()), std::nullopt);
    EXPECT_TRUE(console.Contains("[error] 读取文件错误: "));

    std::ofstream(dir / "empty.txt").close();
    EXPECT_EQ(Main::TryLoadLuaFromFile((dir / "empty.txt").string()), std::vector<std::uint8_t>{});
    std::filesystem::remove_all(dir);
}

} // namespace
