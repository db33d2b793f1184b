/*
 * Builds a throwaway directory tree holding an app package, a data folder and a server folder, and
 * runs the real updater against it. A test usually packs the app, publishes a patch, names the
 * server port, boots, starts the update and steps frames until a condition holds. Much of the
 * state involved is static and outlives a single world, so Boot resets it and the destructor
 * removes the hooks that were installed. The folders survive Boot, so calling it again acts as an
 * app restart over the same data.
 */
#pragma once
// A small world for the content update: a packed app (its main.pkg), a persistent data
// folder, a published server folder behind a fault proxy, and the start-up pieces the
// version check and the script library update need.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot/AppConfig.h"
#include "boot/ConfigTool.h"
#include "boot/LogTool.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/web/WebRequestPump.h"
#include "pack/pack/ContentPacker.h"
#include "pack/publish/Publisher.h"
#include "resources/ResourceManager.h"
#include "tests/update/ServerSupport.h"
#include "update/AssetBundleDownLoad.h"
#include "update/AssetBundleDownLoadManager.h"
#include "update/AssetsUpdater.h"
#include "update/BundleFileSink.h"
#include "update/PackageStamp.h"

namespace updatetest {

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference must check for existence.
inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collects log messages with their level. Count wants the whole line to be equal, while Contains
// accepts a part of it; both ignore the level.
struct LogLines {
    std::vector<std::pair<int, std::string>> lines;
    int Count(const std::string& text) const {
        int n = 0;
        for (auto& [level, line] : lines) {
            n += line == text ? 1 : 0;
        }
        return n;
    }
    bool Contains(const std::string& part) const {
        for (auto& [level, line] : lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

class UpdateWorld {
public:
    explicit UpdateWorld(const std::string& tag) {
        std::random_device rd;
        // The process id and a random number keep test runs in parallel from sharing a folder.
        root = fs::temp_directory_path() /
               ("kest-update-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(root);
        persist = root / "persist";
        www = root / "www";
        fs::create_directories(persist);
        fs::create_directories(www);
        kest::LogTool::sstrLastFileLog.clear();
        // The callback holds this, so it must be removed before the world is gone; the destructor
        // does that.
        kest::LogTool::callback = [this](const std::string& message, int level) {
            log.lines.emplace_back(level, message);
        };
    }
    ~UpdateWorld() {
        // The engine and the resource manager are shut down while the log callback still works and
        // before the folder with their files is deleted. The error_code overload below keeps a
        // failed deletion from throwing out of a destructor.
        Shutdown();
        kest::LogTool::callback = nullptr;
        kest::BundleFileSink::SetFactory(nullptr);
        kest::PackageStamp::override_ = nullptr;
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Base content packed as the app's package.
    void PackApp(const std::map<std::string, std::string>& files) {
        const fs::path content = root / "app-content";
        for (auto& [name, text] : files) {
            WriteText(content / name, text);
        }
        auto result = kest::pack::ContentPacker::Pack({content, root / "app", false, {}, {}});
        // ASSERT leaves only this function, so the test itself runs on after a failed pack unless
        // it checks for failure. Publish returns a value, where ASSERT cannot be used, hence
        // EXPECT there.
        ASSERT_TRUE(result.ok) << result.error;
    }

    // A patch published to the server folder (config.xml names it).
    kest::pack::PublishResult Publish(const std::string& version,
                                      const std::map<std::string, std::string>& files,
                                      std::map<std::string, std::string> switches = {},
                                      bool lua = false) {
        const fs::path content = root / ("content-" + version);
        // Publishing the same version again starts from an empty input folder, so the patch holds
        // just the given files. The server folder is not cleared here.
        fs::remove_all(content);
        for (auto& [name, text] : files) {
            WriteText(content / name, text);
        }
        kest::pack::PublishOptions options;
        options.input = content;
        options.serverDir = www;
        options.patchVersion = version;
        options.switches = std::move(switches);
        options.scriptLibrary = lua;
        auto result = kest::pack::Publisher::Publish(options);
        EXPECT_TRUE(result.ok) << result.error;
        return result;
    }

    // Overwrites the published configuration, for tests that need a hand-written or broken one.
    void SetConfigXml(const std::string& xml) { WriteText(www / "android" / "config.xml", xml); }

    // Points the app's configuration at a server port.
    void UseServer(int port) {
        auto config = std::make_shared<kest::AppConfig>();
        kest::WebUrlConfig row;
        row.type = kest::WebType::DEV;
        row.ResUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
        config->WebUrl = {row};
        config->curSelectWeb = kest::WebType::DEV;
        kest::AppConfig::Install(config);
    }

    // A fresh process: engine, resource manager with the package mounted, no switches.
    void Boot() {
        Shutdown();
        engine::Application::persistentDataPath = persist.string();
        engine::Application::dataPath = (root / "app").string();
        kest::ResourceManager::SetPackageForm(kest::PackageForm::DataFolder);
        kest::ConfigTool::serverDic.clear();
        kest::ConfigTool::lusVersion = "0";
        kest::AssetsUpdater::sServerConfigUnknown = false;
        kest::ResourceManager::Initialize();
        kest::AssetBundleDownLoad::sBytesRead = 0;
        completions = 0;
    }

    void Shutdown() {
        kest::AssetBundleDownLoadManager::DestroyInstance();
        engine::Engine::Reset();
        kest::ResourceManager::Deinitialize();
        engine::WebRequestPump::CloseIdleConnections();
    }

    kest::AssetsUpdater* StartUpdate() {
        auto* go = engine::GameObject::Create(kest::AssetsUpdater::kSceneObjectName);
        updater = go->AddComponent<kest::AssetsUpdater>();
        updaterRef = engine::Ref<kest::AssetsUpdater>(updater);
        // The lambda counts calls instead of setting a flag, so a test can see that completion was
        // reported exactly once.
        updater->CheckVersion([this] { ++completions; });
        return updater;
    }

    // Steps frames of dt (the engine's stepped clock drives the retry waits) until pred
    // holds or the wall-clock limit runs out.
    bool Frames(const std::function<bool()>& pred, double seconds = 20, float dt = 0.25f) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the first step, so one that already holds costs no frame.
        // With dt 0.25, a retry wait of 3 seconds passes in 12 frames, far quicker than real time;
        // the short sleep gives network and server threads time to work between frames.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            engine::Engine::Step(dt);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    // Tests for a count above zero, which only Boot resets. A second StartUpdate without a Boot
    // would therefore seem complete at once.
    bool RunToCompletion(double seconds = 20) {
        return Frames([this] { return completions > 0; }, seconds);
    }

    // The text of a text asset as the resource manager loads it, or "<none>".
    static std::string LoadText(const std::string& path) {
        auto op = kest::ResourceManager::LoadAssetSync(path);
        auto asset = op ? op->GetAsset<engine::TextAsset>() : nullptr;
        // The text is copied into a string before the operation is released, so the result does
        // not depend on the asset staying loaded.
        std::string text = asset ? std::string(asset->text()) : "<none>";
        if (op) {
            kest::ResourceManager::ReleaseOperation(op);
        }
        return text;
    }

    // Lies in the folder that AssetBundleDownLoad::LocalRoot names, since Boot sets
    // persistentDataPath to persist.
    fs::path PatchMain() const { return persist / "patch" / "main"; }

    fs::path root, persist, www;
    LogLines log;
    int completions = 0;
    kest::AssetsUpdater* updater = nullptr;
    engine::Ref<kest::AssetsUpdater> updaterRef;
};

} // namespace updatetest
