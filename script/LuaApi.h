#pragma once
// Everything the shell exposes to scripts, registered into one environment. Each
// registration function lives in the wrap_<Class>.cpp beside its class.
namespace engine::lua {
class LuaEnv;
}

namespace kest {

// All of the below, in dependency order (engine basics first).
void RegisterShellApi(engine::lua::LuaEnv& env);

void wrap_Engine(engine::lua::LuaEnv& env);
void wrap_LogTool(engine::lua::LuaEnv& env);
void wrap_VarBank(engine::lua::LuaEnv& env);
void wrap_AppConfig(engine::lua::LuaEnv& env);
void wrap_GlobalManager(engine::lua::LuaEnv& env);
void wrap_LuaManager(engine::lua::LuaEnv& env);
void wrap_LuaScript(engine::lua::LuaEnv& env);
void wrap_LuaDataManager(engine::lua::LuaEnv& env);
void wrap_LuaAnimationEvent(engine::lua::LuaEnv& env);
void wrap_EventTransmit(engine::lua::LuaEnv& env);
void wrap_LoadOperation(engine::lua::LuaEnv& env);
void wrap_ResourceManager(engine::lua::LuaEnv& env);
void wrap_Strings(engine::lua::LuaEnv& env);

} // namespace kest
