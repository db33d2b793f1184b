/*
 * Fills one Lua environment with the shell's bindings by calling each registration function in
 * turn, ending with the network ones.
 */
#include "script/LuaApi.h"

#include "engine/lua/LuaEnv.h"
#include "net/NetBindings.h"

namespace kest {

void RegisterShellApi(engine::lua::LuaEnv& env) {
    // A new wrapper goes after the ones it depends on.
    wrap_Engine(env);
    wrap_LogTool(env);
    wrap_VarBank(env);
    wrap_AppConfig(env);
    wrap_GlobalManager(env);
    wrap_LuaManager(env);
    wrap_LuaScript(env);
    wrap_LuaDataManager(env);
    wrap_LuaAnimationEvent(env);
    wrap_EventTransmit(env);
    wrap_LoadOperation(env);
    wrap_ResourceManager(env);
    wrap_Strings(env);
    // SocketManager, ByteBufferV2, NetState and Category.
    RegisterNetBindings(env);
}

} // namespace kest
