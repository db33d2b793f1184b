#pragma once
// Generates the script API reference (Markdown) and a Lua language-server annotations file
// (---@class / ---@field / ---@param ...) from a LuaApiRegistry.
#include <string>

#include "engine/lua/LuaApiRegistry.h"

namespace engine::lua {

class LuaApiDocs {
public:
    static std::string Markdown(const LuaApiRegistry& registry,
                                const std::string& title = "Lua API");
    static std::string Annotations(const LuaApiRegistry& registry);
    // Text fit for one Markdown table cell: "|" escaped, line ends as blanks.
    static std::string TableCell(const std::string& text);
};

} // namespace engine::lua
