// LogTool for scripts: Log, LogWarning, LogError and LogDebug take any number of values;
// a nil value adds nothing but keeps its separator.
#include <lua.hpp>

#include "boot/LogTool.h"
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"

namespace kest {
namespace {

LogTool::Values ValuesOf(lua_State* L) {
    int n = lua_gettop(L);
    LogTool::Values values;
    values.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        if (lua_isnil(L, i)) {
            values.emplace_back(std::nullopt);
            continue;
        }
        std::size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        values.emplace_back(std::string(s, len));
        lua_pop(L, 1);
    }
    return values;
}

// The log calls never raise into Lua: a failure to write is the log's own business.
template <void (*Emit)(const LogTool::Values&)>
int LogFunction(lua_State* L) {
    LogTool::Values values = ValuesOf(L);
    try {
        Emit(values);
    } catch (...) {
    }
    return 0;
}

void EmitLog(const LogTool::Values& v) {
    LogTool::Log(v);
}
void EmitWarning(const LogTool::Values& v) {
    LogTool::LogWarning(v);
}
void EmitError(const LogTool::Values& v) {
    LogTool::LogError(v);
}
void EmitDebug(const LogTool::Values&) {}

} // namespace

void wrap_LogTool(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Class<LogTool>("LogTool", "The shell's log: values joined with \"|\".")
        .Static("Log", &LogFunction<&EmitLog>, Doc("Logs the values (info).", {"..."}))
        .Static("LogWarning", &LogFunction<&EmitWarning>,
                Doc("Logs the values (warning).", {"..."}))
        .Static("LogError", &LogFunction<&EmitError>, Doc("Logs the values (error).", {"..."}))
        .Static("LogDebug", &LogFunction<&EmitDebug>, Doc("Accepted and ignored.", {"..."}))
        .Static(
            "SetPrintLog", [](bool on) { LogTool::SetPrintLog(on); },
            Doc("Switches file logging on or off.", {"logs"}))
        .Static(
            "GetStrLogPath", [] { return LogTool::GetStrLogPath(); }, "The log file's path.");
}

} // namespace kest
