#pragma once
// The connection's script face: SocketManager (the instance the scripts reach as
// GlobalManager.mSocketManager, plus its program-wide statics), the static ByteBufferV2
// composer and reader, the transport and queue views, and the NetState and Category
// tables.
namespace engine::lua {
class LuaEnv;
}

namespace kest {

void RegisterNetBindings(engine::lua::LuaEnv& env);

} // namespace kest
