/*
 * Shared support for the resource manager tests: it packs small content sets, records log
 * messages, steps the engine and isolates its static state per test. Pack turns path and byte
 * pairs into a package folder that a test names as Application::dataPath, and Frame then moves
 * pending loads forward. LogCapture and EngineTest both save global values on entry and put them
 * back on exit, so uses must nest and end in reverse order.
 */
#pragma once
// Packed test content and a log capture for the resource manager tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "boot/LogTool.h"
#include "engine/assets/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/PlayerPrefs.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "resources/ResourceManager.h"

namespace kest::testing {

namespace fs = std::filesystem;

struct LogLine {
    int level; // 0 info, 1 warning, 2 error
    std::string text;
};

// Receives LogTool's messages while it lives.
class LogCapture {
public:
    LogCapture() {
        previous_ = LogTool::callback;
        LogTool::sstrLastFileLog.clear(); // repeated errors are dropped across tests too
        // The callback holds this object's address, so the object must stay in place while it is
        // installed. That is why copying is deleted.
        LogTool::callback = [this](const std::string& message, int level) {
            lines_.push_back({level, message});
        };
    }
    ~LogCapture() { LogTool::callback = previous_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    // Matches whole messages. A negative level accepts every severity, so Count(text) ignores it
    // while Count(text, 2) counts errors alone.
    int Count(const std::string& text, int level = -1) const {
        int n = 0;
        for (const auto& l : lines_) {
            n += (l.text == text && (level < 0 || l.level == level)) ? 1 : 0;
        }
        return n;
    }
    int CountContaining(const std::string& fragment) const {
        int n = 0;
        for (const auto& l : lines_) {
            n += l.text.find(fragment) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // The lines from the first one equal to `first` through the next one equal to `last`.
    std::vector<std::string> Block(const std::string& firstPrefix, const std::string& last) const {
        std::vector<std::string> out;
        bool in = false;
        for (const auto& l : lines_) {
            // Compares a prefix because a dump's header line ends in a varying count, such as
            // "Count:5".
            if (!in && l.text.starts_with(firstPrefix)) {
                in = true;
            }
            if (in) {
                out.push_back(l.text);
                // The closing line is part of the result. If it never comes, the block runs to the
                // end of the captured lines.
                if (l.text == last) {
                    break;
                }
            }
        }
        return out;
    }
    void Clear() { lines_.clear(); }

private:
    std::vector<LogLine> lines_;
    LogTool::Listener previous_;
};

inline std::string TextOf(const std::shared_ptr<engine::Object>& asset) {
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
    return text ? std::string(text->text()) : std::string("<none>");
}

inline void Frame() {
    engine::Engine::Step(1.0f / 60.0f);
}
inline void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        Frame();
    }
}

// Writes a content folder and packs it; returns the pack's output folder.
inline fs::path Pack(const fs::path& root, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     bool compress = false, bool withArchive = false) {
    const fs::path content = root / (name + "-content");
    // Files left by an earlier call with the same name would otherwise be packed too.
    fs::remove_all(content);
    for (const auto& [path, bytes] : files) {
        pack::ContentFiles::Write(content, path, bytes);
    }
    const fs::path out = root / name;
    pack::PackOptions options{content,
                              out,
                              compress,
                              withArchive ? std::optional<fs::path>(out / "app.zip") : std::nullopt,
                              {}};
    auto result = pack::ContentPacker::Pack(options);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure the
    // path is still returned.
    EXPECT_TRUE(result.ok) << result.error;
    return out;
}

// Per-test state: engine reset, temporary persistent folder, desktop form by default.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        // The process id keeps parallel runs apart. A parameterised test's name contains a slash,
        // which makes this a nested path, so create_directories has to build the parents.
        temp_ = fs::temp_directory_path() /
                ("kest-rm-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(temp_);
        fs::create_directories(temp_ / "persistent");
        // TearDown restores these by index: 0 is persistentDataPath, 1 dataPath, 2 archivePath.
        // Keep both places in step.
        saved_ = {engine::Application::persistentDataPath, engine::Application::dataPath,
                  engine::Application::archivePath};
        savedPlatform_ = engine::Application::platform;
        savedEditor_ = engine::Application::isEditor;
        engine::Application::persistentDataPath = (temp_ / "persistent").string();
        engine::Application::platform = engine::RuntimePlatform::LinuxPlayer;
        engine::Application::isEditor = false;
        engine::PlayerPrefs::Unload();
        ResourceManager::SetLocale("");
        ResourceManager::SetPackagePath("");
        ResourceManager::SetPackageForm(PackageForm::Auto);
    }
    void TearDown() override {
        // The manager goes down first, while the engine objects, paths and files it was started
        // with still exist.
        ResourceManager::Deinitialize();
        engine::Engine::Reset();
        engine::Resources::ResetBuiltin();
        engine::PlayerPrefs::Unload();
        engine::Application::persistentDataPath = saved_[0];
        engine::Application::dataPath = saved_[1];
        engine::Application::archivePath = saved_[2];
        engine::Application::platform = savedPlatform_;
        engine::Application::isEditor = savedEditor_;
        ResourceManager::SetLocale("");
        fs::remove_all(temp_);
    }

    fs::path temp_;
    std::vector<std::string> saved_;
    engine::RuntimePlatform savedPlatform_{};
    bool savedEditor_ = false;
};

} // namespace kest::testing
