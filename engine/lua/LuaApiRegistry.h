#pragma once
// Description of everything exposed to scripts: classes, their members with the C++
// signatures rendered as Lua types, enumerations and global functions. The docs and the
// language-server annotations are generated from it (LuaApiDocs).
#include <deque>
#include <string>
#include <vector>

namespace engine::lua {

// Renders one C++ type as a Lua type name; called when documents are generated, so that
// class names registered later are still found.
using LuaTypeFn = std::string (*)();

struct LuaApiParam {
    std::string name;
    LuaTypeFn type = nullptr;
};

struct LuaApiSignature {
    std::vector<LuaApiParam> params;
    std::vector<LuaTypeFn> results;
};

enum class LuaApiMemberKind { Static, Method, Field, Property, Constant };

struct LuaApiMember {
    std::string name;
    LuaApiMemberKind kind = LuaApiMemberKind::Static;
    std::string doc;
    std::vector<LuaApiSignature> overloads; // functions
    LuaTypeFn type = nullptr;               // fields, properties, constants
    bool writable = false;
    std::string value; // constants, as Lua source text
};

struct LuaApiClass {
    std::string name;
    std::string base;
    std::string doc;
    bool isStatic = false; // a table of functions only, no instances
    std::vector<LuaApiMember> members;
};

struct LuaApiEnum {
    std::string name;
    std::string doc;
    std::vector<std::pair<std::string, long long>> values;
};

class LuaApiRegistry {
public:
    // The class of that name, added when missing.
    LuaApiClass& GetClass(const std::string& name);
    const LuaApiClass* FindClass(const std::string& name) const;
    LuaApiEnum& AddEnum(const std::string& name);
    LuaApiMember& AddFunction(const std::string& path);

    // Deques: references handed out stay valid while more entries are added.
    const std::deque<LuaApiClass>& classes() const { return classes_; }
    const std::deque<LuaApiEnum>& enums() const { return enums_; }
    const std::deque<LuaApiMember>& functions() const { return functions_; }

private:
    std::deque<LuaApiClass> classes_;
    std::deque<LuaApiEnum> enums_;
    std::deque<LuaApiMember> functions_;
};

} // namespace engine::lua
