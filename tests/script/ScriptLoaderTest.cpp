/*
 * Checks where a require call finds its chunk: first in the script data store, then in packed
 * content, then in plain files under the working directory. The fixture puts differently worded
 * chunks in these places, some under the same module name, so the returned string tells which
 * source answered. Further tests cover the path made from a module name, the chunk name, unusable
 * modules and UTF-16 source. SetUp changes process-wide state, including the working directory,
 * which TearDown puts back before it deletes the temporary tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ScriptFixture.h"
#include "boot/Main.h"
#include "engine/core/Application.h"
#include "engine/lua/LuaException.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "resources/ResourceManager.h"
#include "script/LuaDataManager.h"

namespace fs = std::filesystem;
using kest::Main;

namespace {

// Packed content with a few modules, a script data store, and a working directory with
// plain files; the loader of the start-up chain in front of them.
class ScriptLoaderTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The process id keeps test processes that run side by side out of each other's tree. A
        // tree left by an earlier run with the same id is cleared first.
        root_ = fs::temp_directory_path() / ("kest-loader-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        auto content = root_ / "content";
        kest::pack::ContentFiles::Write(content, "assets/lua/battle/skill/fire.txt",
                                        "return 'content fire'");
        kest::pack::ContentFiles::Write(content, "assets/lua/shared.txt",
                                        "return 'content shared'");
        kest::pack::ContentFiles::Write(content, "assets/lua/both.txt", "return 'content both'");
        kest::pack::PackOptions options;
        options.contentDir = content;
        options.outDir = root_ / "out";
        auto result = kest::pack::ContentPacker::Pack(options);
        ASSERT_TRUE(result.ok) << result.error;

        // The data path and package form are in place before Initialize, so the resource manager
        // starts on the pack just made.
        engine::Application::dataPath = (root_ / "out").string();
        kest::ResourceManager::SetPackageForm(kest::PackageForm::DataFolder);
        kest::ResourceManager::Initialize();

        auto* store = engine::GameObject::Create("Store")->AddComponent<kest::LuaDataManager>();
        auto sheet = std::make_shared<kest::LuaScriptsSheet>();
        // An entry's path leaves out the assets/lua/ folder and the .txt ending: "shared" answers
        // require 'Shared'.
        auto entry = [](std::string path, std::string source) {
            return kest::LuaTxtDatas{"", std::move(path), {source.begin(), source.end()}};
        };
        sheet->list.push_back(entry("shared", "return 'store shared'"));
        sheet->list.push_back(entry("bad.bytes", std::string("\xff\xfe\x01 return (", 9)));
        store->SetSheet(sheet);
        kest::GlobalManager::mLuaDataManager = engine::Ref<kest::LuaDataManager>(store);

        // Plain files are read relative to the working directory.
        cwd_ = fs::current_path();
        // The folders are made first because an ofstream does not create missing ones.
        fs::create_directories(root_ / "cwd/assets/lua/plain");
        fs::create_directories(root_ / "cwd/assets/lua");
        Write(root_ / "cwd/assets/lua/plain/only.txt", "return 'plain only'");
        Write(root_ / "cwd/assets/lua/both.txt", "return 'plain both'");
        fs::current_path(root_ / "cwd");

        // The static is built once per process and captures nothing, so it cannot refer to a
        // fixture that is already gone.
        static const kest::LuaManager::Loader loader = [](std::string& name) {
            return Main::LoadLua(name);
        };
        kest::LuaManager::AddLoader(loader);
    }
    void TearDown() override {
        // Steps out of the temporary tree before it is deleted, and gives the following tests the
        // directory they started with.
        fs::current_path(cwd_);
        kest::ResourceManager::Deinitialize();
        ScriptFixture::TearDown();
        fs::remove_all(root_);
    }
    static void Write(const fs::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    }

    // The name is pasted between single quotes, so it must not contain a quote or a backslash, and
    // the module has to return a string.
    std::string Require(const std::string& module) {
        return env().DoString<std::string>("return require '" + module + "'");
    }

    fs::path root_;
    fs::path cwd_;
};

TEST_F(ScriptLoaderTest, ContentPathLowerCasesAndTurnsDotsIntoFolders) {
    EXPECT_EQ(Main::ContentPathOf("Battle.Skill.Fire"), "assets/lua/battle/skill/fire.txt");
    EXPECT_EQ(Main::ContentPathOf("Ui.LoginView"), "assets/lua/ui/loginview.txt");
    EXPECT_EQ(Main::ContentPathOf("Main"), "assets/lua/main.txt");
}

// The names are placed so that one rule decides each time: Shared is in the store and in content,
// Battle.Skill.Fire in content alone, Both in content and the working directory, Plain.Only just
// in the working directory.
TEST_F(ScriptLoaderTest, DataStoreThenContentThenPlainFile) {
    EXPECT_EQ(Require("Shared"), "store shared") << "the store wins over content of the same path";
    EXPECT_EQ(Require("Battle.Skill.Fire"), "content fire");
    EXPECT_EQ(Require("Both"), "content both") << "content wins over a plain file";
    EXPECT_EQ(Require("Plain.Only"), "plain only");
}

TEST_F(ScriptLoaderTest, ContentPathIsTheChunkName) {
    env().DoString("function where() return debug.getinfo(1, 'S').source end");
    // This module is not in the pack, so the plain file answers. The leading @ in the expected
    // source is Lua's mark for a chunk name that is a file name.
    kest::pack::ContentFiles::Write(root_ / "cwd", "assets/lua/origin.txt",
                                    "return debug.getinfo(1, 'S').source");
    EXPECT_EQ(Require("Origin"), "@assets/lua/origin.txt");
}

TEST_F(ScriptLoaderTest, BadModulesFailTheRequireWithoutHarm) {
    for (const char* module : {"Nowhere.At.All", "Bad.Bytes"}) {
        SCOPED_TRACE(module);
        EXPECT_THROW(Require(module), engine::lua::LuaException);
    }
    EXPECT_EQ(Require("Battle.Skill.Fire"), "content fire") << "the environment still works";
}

TEST_F(ScriptLoaderTest, PlainFilesAreDecodedByTheirByteOrderMark) {
    // "return 'é'" in UTF-16 LE with its mark.
    std::string utf16 = "\xFF\xFE";
    // An ASCII character takes two bytes in UTF-16 LE, the character and a zero, and é (U+00E9) is
    // E9 00. The zeros are appended one by one because a string literal would end at the first.
    // The module must return the UTF-8 form, C3 A9.
    for (char c : std::string("return '")) {
        utf16 += c;
        utf16 += '\0';
    }
    utf16 += "\xE9";
    utf16 += '\0';
    utf16 += "'";
    utf16 += '\0';
    Write(root_ / "cwd/assets/lua/wide.txt", utf16);
    EXPECT_EQ(Require("Wide"), "\xC3\xA9");
}

} // namespace
