/*
 * Gives each test a fresh engine with the Lua host running, collects the shell's log messages as
 * tagged strings, and clears the shared state afterwards. Tests run Lua through env(), build
 * script components with AddScript and search the collected messages with Logged. The log callback
 * captures the fixture itself, so TearDown has to unset it before the fixture goes away.
 */
#pragma once
// An engine with the script host up and the shell's log captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "script/LuaManager.h"
#include "script/LuaScript.h"

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        // Installed before Initialize, so messages logged while the host comes up are kept as
        // well. Level 2 gets the prefix E: and other levels get I:, so "bad" at level 2 is stored
        // as "E:bad".
        kest::LogTool::callback = [this](const std::string& message, int level) {
            log.push_back((level == 2 ? "E:" : "I:") + message);
        };
        kest::LuaManager::Initialize();
    }
    void TearDown() override {
        engine::Engine::Reset();
        kest::GlobalManager::Reset();
        kest::LogTool::callback = nullptr;
        kest::LogTool::sstrLastFileLog.clear();
    }

    engine::lua::LuaEnv& env() { return *kest::LuaManager::LuaEnv(); }

    // A script component running `chunk`, awoken and enabled (Start comes with the next frame).
    kest::LuaScript* AddScript(std::string name, std::string_view chunk, int updateOrder = 0,
                               engine::GameObject* go = nullptr) {
        if (go == nullptr) {
            go = engine::GameObject::Create(name);
        }
        // The object is inactive while the component is added, so bindScript and updateOrder are
        // set before the script can awake. Restoring the former state leaves an object that was
        // inactive inactive.
        bool wasActive = go->activeSelf();
        go->SetActive(false);
        auto* script = go->AddComponent<kest::LuaScript>();
        script->bindScript = std::make_shared<engine::TextAsset>(
            std::move(name), std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
        script->updateOrder = updateOrder;
        go->SetActive(wasActive);
        return script;
    }

    // The global Lua table `calls` as one text ("a,b,c").
    std::string Calls() {
        // A test whose scripts never created the table gets an empty string here instead of a Lua
        // error.
        return env().DoString<std::string>("return table.concat(calls or {}, ',')");
    }

    bool Logged(std::string_view fragment) const {
        for (const auto& line : log) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> log;
};
