#pragma once
// Renders the script API reference (Markdown) and the editor definitions (Lua
// language-server annotations) from the binding's registry of what the shell registers,
// plus the hand-kept table of entry points, component functions and events.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/lua/LuaApiRegistry.h"

namespace kest {

struct LuaDocs {
    std::string markdown;
    std::string annotations;
};

class LuaDocWriter {
public:
    // Where the two documents live, relative to the project root.
    static constexpr const char* kMarkdownPath = "docs/lua-api.md";
    static constexpr const char* kAnnotationsPath = "docs/lua/kest.d.lua";
    static constexpr const char* kIntroPath = "pack/luadoc/intro.md";

    // Registers the script API exactly as the shell's start-up does (LuaManager's
    // environment set-up) and returns a copy of the registry it filled.
    static engine::lua::LuaApiRegistry ShellRegistry();

    static std::string Markdown(const engine::lua::LuaApiRegistry& registry,
                                const std::string& intro);
    static std::string Annotations(const engine::lua::LuaApiRegistry& registry);

    // Both documents for the shell's registry, with the introduction read from
    // sourceRoot/kIntroPath. Throws std::runtime_error when it cannot be read.
    static LuaDocs Generate(const std::filesystem::path& sourceRoot);
    // Writes both documents under root (folders created). Throws std::runtime_error.
    static void Write(const LuaDocs& docs, const std::filesystem::path& root);
    // The relative paths of the documents under root that differ from docs (or are missing).
    static std::vector<std::string> Differences(const LuaDocs& docs,
                                                const std::filesystem::path& root);
};

} // namespace kest
