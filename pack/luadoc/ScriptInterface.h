#pragma once
// The side of the script interface that no binding registration describes: the global
// functions the shell calls by name, the functions a script component's chunk may define,
// and the dispatcher's event ids with their payloads. Kept by hand in one table
// (ScriptInterface.cpp) and rendered into the API reference beside the generated part.
#include <string>
#include <vector>

namespace kest {

struct ScriptValue {
    std::string name;
    std::string type; // Lua type as the annotations write it
    std::string meaning;
};

struct ScriptEntryPoint {
    std::string name; // the global-table key, dots included
    bool isTable = false;
    std::vector<ScriptValue> params;
    std::string calledBy;
    std::string when;
};

struct LifecycleFunction {
    std::string name;
    std::string when;
};

struct ScriptEvent {
    int id = 0;
    std::string constName; // the DefineConst member
    std::string dispatchedBy;
    std::vector<ScriptValue> payload; // in bank order
    bool dispatched = true;           // false: named in DefineConst only
    bool hasBank = true;
};

class ScriptInterface {
public:
    static const std::vector<ScriptEntryPoint>& EntryPoints();
    static const std::vector<LifecycleFunction>& LifecycleFunctions();
    static const std::vector<ScriptEvent>& Events();
};

} // namespace kest
