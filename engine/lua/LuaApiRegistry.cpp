/*
 * Keeps the lists of script-visible classes, enumerations and functions, each found by a linear
 * search on its name. The adding calls return a reference for the caller to fill in and reuse an
 * entry that already has the name, so registering an item twice does not list it twice.
 */
#include "engine/lua/LuaApiRegistry.h"

#include <algorithm>

namespace engine::lua {

LuaApiClass& LuaApiRegistry::GetClass(const std::string& name) {
    auto it = std::find_if(classes_.begin(), classes_.end(),
                           [&](const LuaApiClass& c) { return c.name == name; });
    if (it != classes_.end()) {
        return *it;
    }
    classes_.push_back(LuaApiClass{name, {}, {}, false, {}});
    return classes_.back();
}

const LuaApiClass* LuaApiRegistry::FindClass(const std::string& name) const {
    auto it = std::find_if(classes_.begin(), classes_.end(),
                           [&](const LuaApiClass& c) { return c.name == name; });
    return it == classes_.end() ? nullptr : &*it;
}

LuaApiEnum& LuaApiRegistry::AddEnum(const std::string& name) {
    auto it = std::find_if(enums_.begin(), enums_.end(),
                           [&](const LuaApiEnum& e) { return e.name == name; });
    // A repeated enum starts again with no values, while its doc text stays until the caller
    // replaces it.
    if (it != enums_.end()) {
        it->values.clear();
        return *it;
    }
    enums_.push_back(LuaApiEnum{name, {}, {}});
    return enums_.back();
}

LuaApiMember& LuaApiRegistry::AddFunction(const std::string& path) {
    auto it = std::find_if(functions_.begin(), functions_.end(),
                           [&](const LuaApiMember& m) { return m.name == path; });
    // The old entry is reset in place, so its position and earlier references to it stay valid.
    if (it != functions_.end()) {
        *it = LuaApiMember{};
        it->name = path;
        return *it;
    }
    functions_.push_back(LuaApiMember{});
    functions_.back().name = path;
    return functions_.back();
}

} // namespace engine::lua
