#include "script/LuaApi.h"

#include "engine/lua/LuaEnv.h"

namespace kest {

void RegisterShellApi(engine::lua::LuaEnv& env) {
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
    wrap_ResourceManager(env);
    // The connection classes (SocketManager, ByteBufferV2, NetState) are exposed by net/;
    // register them here once their registration function lands:
    //     wrap_Net(env);
}

} // namespace kest
