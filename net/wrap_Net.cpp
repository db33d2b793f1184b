// The connection as the scripts see it. The core classes know nothing of Lua; this file is
// the only place in net/ that names Lua types (besides the script sink).
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaStaticProperties.h"
#include "net/ByteBufferV2.h"
#include "net/MessageSerializerV2.h"
#include "net/MySocketV2.h"
#include "net/NetBindings.h"
#include "net/NetState.h"
#include "net/NoGCQueue.h"
#include "net/SocketManager.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kest {
namespace {

using engine::lua::Doc;
using engine::lua::LuaEnv;
using engine::lua::LuaFunction;
using engine::lua::LuaTable;

// A script function stored in one of the manager's callback slots; kept as a named type
// so that reading the slot back gives the same Lua function.
struct ScriptCallback {
    LuaFunction function;
    // The slots are plain std::function<void()>, so the script function is called without
    // arguments and whatever it returns is dropped.
    void operator()() const { function.Call(); }
};

// The member pointer is a template argument, so the two lambdas below need no capture and each
// slot gets its own getter and setter.
template <std::function<void()> SocketManager::*Slot>
void BindCallbackSlot(engine::lua::ClassBuilder<SocketManager>& builder, std::string_view name,
                      const char* doc) {
    builder.Property(
        name,
        [](const SocketManager& m) {
            // target finds the wrapper only when the slot holds exactly a ScriptCallback. An empty
            // slot, or one filled from C++ with another callable, gives null, and the script then
            // gets an empty LuaFunction.
            const auto* callback = (m.*Slot).template target<ScriptCallback>();
            return callback != nullptr ? callback->function : LuaFunction{};
        },
        [](SocketManager& m, LuaFunction f) {
            // An empty function clears the slot instead of being wrapped. A ScriptCallback around
            // an empty function would make the std::function test as set, so a check before the
            // call would no longer help.
            if (f) {
                m.*Slot = ScriptCallback{std::move(f)};
            } else {
                m.*Slot = nullptr;
            }
        },
        doc);
}

// A fresh table holding the map's entries (a snapshot: writing to it changes nothing).
template <class Map>
LuaTable Snapshot(lua_State* L, const Map& map) {
    // The return value is built before the guard goes out of scope, so the table is still on top
    // of the stack when LuaTable takes it from index -1.
    engine::lua::detail::StackGuard guard{L, lua_gettop(L)};
    lua_createtable(L, 0, static_cast<int>(map.size()));
    for (const auto& [key, value] : map) {
        // Key first, then value: with both pushed the table sits at -3. lua_rawset pops the pair,
        // which leaves the table on top for the next entry and for the return.
        lua_pushinteger(L, key);
        engine::lua::Stack<std::decay_t<decltype(value)>>::Push(L, value);
        lua_rawset(L, -3);
    }
    return LuaTable(L, -1);
}

// ByteBufferV2::ReadString without the intermediate std::string: the text goes from the
// body straight onto the Lua stack.
std::string_view ReadStringView() {
    // The class is used through static calls, so the body and the read position come from
    // whichever manager is bound; without one there is nothing to read from.
    SocketManager* m = ByteBufferV2::BoundSocketManager();
    if (m == nullptr) {
        throw std::logic_error("ByteBufferV2: no connection manager is bound");
    }
    auto body = m->ReceiveBody();
    // Reading goes on in a local copy of the position. readIndex is stored only after both checks
    // have passed, so a throw here leaves it at the start of the bad field.
    int at = m->readIndex;
    int16_t count = 0;
    MessageSerializerV2::Read(body, at, count);
    // The sign is tested before the casts below, where a count of -1 would turn into a huge size.
    if (count < 0) {
        throw FieldReadException("message string count " + std::to_string(count) + " is negative");
    }
    // The sum is taken in size_t, so it cannot overflow int. Text that ends exactly with the body
    // is accepted: with at at 6 after the count and a count of 5, a body of 11 bytes passes and
    // one of 10 throws. On success readIndex becomes 11, the start of the next field.
    if (static_cast<size_t>(at) + static_cast<size_t>(count) > body.size()) {
        throw FieldReadException("message field at " + std::to_string(at) + " (" +
                                 std::to_string(count) + " bytes) runs past the body of " +
                                 std::to_string(body.size()) + " bytes");
    }
    m->readIndex = at + count;
    // The view points into the body and owns nothing, so its bytes have to be copied before the
    // body changes. The length travels with it, so a zero byte does not end the text, and a count
    // of 0 gives an empty view.
    return {reinterpret_cast<const char*>(body.data()) + at, static_cast<size_t>(count)};
}

// Scripts pass states as bare integers, and a cast alone would let any number through. Only the
// two ends are compared, which relies on ready_connect being the lowest value,
// connect_butsessionkick the highest, and no gaps between them. A state added outside that range
// is refused until the bounds here change.
NetState CheckedNetState(int value) {
    if (value < static_cast<int>(NetState::ready_connect) ||
        value > static_cast<int>(NetState::connect_butsessionkick)) {
        throw std::out_of_range("not a NetState value: " + std::to_string(value));
    }
    return static_cast<NetState>(value);
}

// The quoted names are what the scripts write, and they are separate from the C++ identifiers.
// Renaming an enumerator leaves scripts working as long as its string keeps its spelling, and a
// new enumerator reaches them only once it is listed here.
void BindEnums(LuaEnv& env) {
    env.Enum<NetState>("NetState",
                       {{"ready_connect", NetState::ready_connect},
                        {"connect", NetState::connect},
                        {"disconnect", NetState::disconnect},
                        {"connect_butsessionkick", NetState::connect_butsessionkick}},
                       "State of the game-server connection.");
    env.Enum<Category>("Category",
                       {{"NetState", Category::NetState},
                        {"DispathMessage", Category::DispathMessage},
                        {"DispathLuaMessage", Category::DispathLuaMessage}},
                       "Kinds of dispatch record, offered to the scripts as plain data.");
}

void BindQueueAndTransport(LuaEnv& env) {
    env.Class<NoGCQueue>("NoGCQueue", "A chunked byte queue.")
        .Property("Count", &NoGCQueue::Count, "Bytes not yet read.")
        .Property("MemorySize", &NoGCQueue::MemorySize, "Bytes held in chunks.")
        .Property("tag", &NoGCQueue::Tag)
        .Property("buffSize", &NoGCQueue::BuffSize, "Chunk size in bytes.")
        .Method(
            "Clear",
            [](NoGCQueue& q, std::optional<std::string> cause) { q.Clear(cause.value_or("")); },
            Doc("Drops every unread byte.", {"cause"}));

    // The last three properties are read with load() and handed over as plain values. They are
    // given no setter, which keeps them read-only like the fields above them.
    env.Class<MySocketV2>("MySocketV2", "The current transport of the connection (read-only).")
        .Field("host", &MySocketV2::host, {}, true)
        .Field("port", &MySocketV2::port, {}, true)
        .Field("crypt", &MySocketV2::crypt, "Whether the stream cipher is on.", true)
        .Property("curState", [](const MySocketV2& s) { return s.curState.load(); })
        .Property("supportReconnect", [](const MySocketV2& s) { return s.supportReconnect.load(); })
        .Property("threadSleepTime", [](const MySocketV2& s) { return s.threadSleepTime.load(); })
        .Method("HasCrypto", &MySocketV2::HasCrypto);
}

void BindSocketManager(LuaEnv& env) {
    // Kept for the dictionary properties further down: their getters receive only the manager, but
    // Snapshot needs a Lua state to build its table in, so they capture this one.
    lua_State* L = env.L();
    auto sm = env.Class<SocketManager>(
        "SocketManager", "The game-server connection: connects, sends, locks commands, pings.");
    sm.Constant("Net_ReceiveNetState", SocketManager::Net_ReceiveNetState, "Event id of a state.")
        .Constant("Net_ReceiveFromCPP_v2", SocketManager::Net_ReceiveFromCPP_v2,
                  "Event id of a received frame.")
        .Static(
            "get_curThreadRunSign", [] { return SocketManager::curThreadRunSign.load(); },
            "Run flag of the receive loop, shared by the whole program.")
        .Static(
            "set_curThreadRunSign", [](bool on) { SocketManager::curThreadRunSign = on; },
            Doc("Sets the run flag.", {"value"}));
    // Lets scripts use curThreadRunSign as a plain field beside the get_ and set_ calls. The
    // definitions written by pack/luadoc find that field by the same two prefixes, so the names
    // must keep them.
    engine::lua::LuaStaticProperties::Enable(env, sm.statics());

    sm.Method("Init", &SocketManager::Init, "Makes the queues and the lock table.")
        .Method("Update", &SocketManager::Update, "States, then frames, then the keep-alive ping.")
        .Method("OnDestroy", &SocketManager::OnDestroy, "Tears the connection down.")
        .Method(
            "Connect",
            [](SocketManager& m, std::string host, int port, std::optional<bool> crypt,
               std::optional<bool> supportReconnect) {
                // The optional flags let a script call Connect with host and port alone, which
                // means no cipher and no reconnect support.
                m.Connect(host, port, crypt.value_or(false), supportReconnect.value_or(false));
            },
            Doc("Starts a connection; the outcome arrives as a state.",
                {"host", "port", "crypt", "supportReconnect"}))
        .Method("DisConnect", &SocketManager::DisConnect, "Sets disconnect and tears down.")
        .Method("BeKicked", &SocketManager::BeKicked, "Sets connect_butsessionkick and tears down.")
        .Method("StartThread", &SocketManager::StartThread)
        .Method("StopThread", &SocketManager::StopThread)
        .Method(
            "SendFromLuaV2",
            [](SocketManager& m, uint8_t msg_cate, int16_t msg_id, std::string_view buffer,
               int length, std::optional<int> offset) {
                // Lua strings are immutable and the send patches and enciphers in place.
                static std::vector<uint8_t> scratch;
                // assign replaces the previous contents but keeps the capacity, and the vector is
                // static, so once it has held the largest frame, later sends copy without
                // allocating.
                scratch.assign(buffer.begin(), buffer.end());
                m.SendFromLuaV2(msg_cate, msg_id, std::span<uint8_t>(scratch), length,
                                offset.value_or(0));
            },
            Doc("Sends a complete frame (header and body) held in a byte string.",
                {"msg_cate", "msg_id", "buffer", "length", "offset"}))
        .Method("RegisterCmd", &SocketManager::RegisterCmd,
                Doc("Maps a request and its response key to a lock group.",
                    {"cmd", "responeCmd", "group"}))
        .Method("CheckCurSendCmd", &SocketManager::CheckCurSendCmd,
                Doc("Whether the request's group is locked.", {"cmd"}))
        .Method("LockCurSendCmd", &SocketManager::LockCurSendCmd,
                Doc("Locks the request's group.", {"cmd"}))
        .Method("UnLockCurSendCmd", &SocketManager::UnLockCurSendCmd,
                Doc("Unlocks the response's group; false when it was not locked.", {"receiveCmd"}))
        .Method("InitCmdList", &SocketManager::InitCmdList, "Unlocks every group.")
        .Method("InitNetState", &SocketManager::InitNetState)
        .Method("InitReceiveState", &SocketManager::InitReceiveState)
        .Method("DispathNetState", &SocketManager::DispathNetState)
        .Method("DispathReceivePacket", &SocketManager::DispathReceivePacket)
        .Method("OnReceivePong", &SocketManager::OnReceivePong)
        .Method(
            "EqueueNetState",
            [](SocketManager& m, int state) { m.EqueueNetState(CheckedNetState(state)); },
            Doc("Posts a state.", {"curNetState"}))
        .Method(
            "EqueueReceivePacket",
            [](SocketManager& m, uint8_t msg_cate, int16_t msg_id, std::string_view array,
               int startCopyIndex, int length) {
                // Both numbers come from a script, so the signs are tested before the casts that
                // would turn a negative into a huge size. For a string of 10 bytes, start 4 with
                // length 6 passes because the sum is 10, and length 7 throws. startCopyIndex
                // counts from 0, unlike Lua string positions.
                if (startCopyIndex < 0 || length < 0 ||
                    static_cast<size_t>(startCopyIndex) + static_cast<size_t>(length) >
                        array.size()) {
                    throw std::out_of_range("EqueueReceivePacket: bytes " +
                                            std::to_string(startCopyIndex) + "+" +
                                            std::to_string(length) + " outside a string of " +
                                            std::to_string(array.size()));
                }
                m.EqueueReceivePacket(msg_cate, msg_id,
                                      reinterpret_cast<const uint8_t*>(array.data()),
                                      startCopyIndex, length);
            },
            Doc("Posts a received frame body.",
                {"msg_cate", "msg_id", "array", "startCopyIndex", "length"}))
        .Property(
            "netState", [](const SocketManager& m) { return m.netState; },
            [](SocketManager& m, int state) { m.netState = CheckedNetState(state); },
            "The state as last dispatched.")
        .Property(
            "mySocket", [](const SocketManager& m) { return m.mySocket; },
            "The current transport, or nil.")
        .Property(
            "receive_buff",
            [](const SocketManager& m) -> std::string_view {
                // The size is passed along, so zero bytes in the body survive. Lua positions start
                // at 1 and readIndex at 0: with readIndex 4, the next byte is
                // string.byte(receive_buff, 5).
                auto body = m.ReceiveBody();
                return {reinterpret_cast<const char*>(body.data()), body.size()};
            },
            "Bytes of the frame being dispatched; its body starts at readIndex (0-based).")
        .Field("receive_msg_cate", &SocketManager::receive_msg_cate)
        .Field("receive_msg_id", &SocketManager::receive_msg_id)
        .Field("receive_msg_len", &SocketManager::receive_msg_len)
        .Field("readIndex", &SocketManager::readIndex, "Read position in receive_buff.")
        .Field("ping_msg_cate", &SocketManager::ping_msg_cate)
        .Field("ping_msg_id", &SocketManager::ping_msg_id)
        .Field("pong_msg_cate", &SocketManager::pong_msg_cate)
        .Field("pong_msg_id", &SocketManager::pong_msg_id)
        .Field("pingPeriod", &SocketManager::pingPeriod, "Seconds between pings.")
        .Field("pingPongTimeout", &SocketManager::pingPongTimeout)
        .Field("pingPongTimer", &SocketManager::pingPongTimer, "Real time of the last ping.")
        .Field("isWaiting", &SocketManager::isWaiting)
        .Field("rc4Key", &SocketManager::rc4Key, "Key text of enciphered connections.")
        .Property(
            "cmdCheckDic", [L](const SocketManager& m) { return Snapshot(L, m.cmdCheckDic); },
            "Request key to group (a copy).")
        .Property(
            "cmdCheckRevertDic",
            [L](const SocketManager& m) { return Snapshot(L, m.cmdCheckRevertDic); },
            "Response key to group (a copy).")
        .Property(
            "cmdCheckState", [L](const SocketManager& m) { return Snapshot(L, m.cmdCheckState); },
            "Locked groups (a copy).");
    BindCallbackSlot<&SocketManager::OnSocketConnected>(sm, "OnSocketConnected",
                                                        "Called when the state becomes connect.");
    BindCallbackSlot<&SocketManager::OnSocketDisconnected>(sm, "OnSocketDisconnected",
                                                           "Stored for the scripts; never called.");
    BindCallbackSlot<&SocketManager::OnSocketMsgDispath>(sm, "OnSocketMsgDispath",
                                                         "Stored for the scripts; never called.");
}

void BindByteBuffer(LuaEnv& env) {
    auto bb = env.Class<ByteBufferV2>("ByteBufferV2", "Composes frames and reads received bodies.");
    // These calls are static and share one frame under composition: SendInit starts it, the Write
    // calls fill it and SendPacket hands it over, so two frames cannot be composed side by side.
    // WriteLong also takes text because a Lua number that is a double holds integers exactly only
    // up to 2^53.
    bb.Static("SendInit", &ByteBufferV2::SendInit, Doc("Starts a frame.", {"msg_cate", "msg_id"}))
        .Static("WriteString", &ByteBufferV2::WriteString, Doc({}, {"value"}))
        .Static("WriteByte", &ByteBufferV2::WriteByte, Doc({}, {"value"}))
        .Static("WriteUByte", &ByteBufferV2::WriteUByte, Doc({}, {"value"}))
        .Static("WriteShort", &ByteBufferV2::WriteShort, Doc({}, {"value"}))
        .Static("WriteUShort", &ByteBufferV2::WriteUShort, Doc({}, {"value"}))
        .Static("WriteInt", &ByteBufferV2::WriteInt, Doc({}, {"value"}))
        .Static("WriteUInt", &ByteBufferV2::WriteUInt, Doc({}, {"value"}))
        .Static("WriteLong", &ByteBufferV2::WriteLong,
                Doc("An integer, or its decimal text (as ReadLong returns it).", {"value"}))
        .Static("WriteFloat", &ByteBufferV2::WriteFloat, Doc({}, {"value"}))
        .Static("SendPacket", &ByteBufferV2::SendPacket,
                "Sends the composed frame through the connection manager.")
        .Static("ReadString", &ReadStringView)
        .Static("ReadByte", &ByteBufferV2::ReadByte)
        .Static("ReadUByte", &ByteBufferV2::ReadUByte)
        .Static("ReadShort", &ByteBufferV2::ReadShort)
        .Static("ReadUShort", &ByteBufferV2::ReadUShort)
        .Static("ReadInt", &ByteBufferV2::ReadInt)
        .Static("ReadUInt", &ByteBufferV2::ReadUInt)
        .Static("ReadFloat", &ByteBufferV2::ReadFloat)
        .Static("ReadLong", &ByteBufferV2::ReadLong, "A signed 64-bit field as decimal text.")
        .Static(
            "get_m_msg_cate", [] { return ByteBufferV2::m_msg_cate; },
            "Category of the frame being composed.")
        .Static(
            "set_m_msg_cate", [](uint8_t v) { ByteBufferV2::m_msg_cate = v; }, Doc({}, {"value"}))
        .Static(
            "get_m_msg_id", [] { return ByteBufferV2::m_msg_id; },
            "Id of the frame being composed.")
        .Static(
            "set_m_msg_id", [](int16_t v) { ByteBufferV2::m_msg_id = v; }, Doc({}, {"value"}))
        // The last sent frame's bounds stay read-only: they delimit sendByteBuff.
        .Static(
            "get_sendIndex", [] { return ByteBufferV2::sendIndex; }, "Start of the last frame.")
        .Static(
            "get_tmpSendCount", [] { return ByteBufferV2::tmpSendCount; },
            "Length of the last frame.")
        .Static(
            "get_sendByteBuff",
            []() -> std::optional<std::string_view> {
                // With no buffer the script gets nil, which it can tell from an empty string.
                if (ByteBufferV2::sendByteBuff == nullptr) {
                    return std::nullopt;
                }
                // The string starts at the beginning of the buffer, not at the frame, so sendIndex
                // stays valid as an offset into it. With sendIndex 2 and tmpSendCount 10 the
                // string has 12 bytes, and the frame is positions 3 to 12 in Lua.
                return std::string_view(
                    reinterpret_cast<const char*>(ByteBufferV2::sendByteBuff),
                    static_cast<size_t>(ByteBufferV2::sendIndex + ByteBufferV2::tmpSendCount));
            },
            "Bytes of the last frame handed to the connection manager (as sent).")
        .Static(
            "get_stream", [] { return &ByteBufferV2::stream; }, "The send buffer.");
    // Comes after the get_ and set_ statics are in place. Getters without a setter, such as
    // get_sendIndex, become read-only fields in the generated definitions.
    engine::lua::LuaStaticProperties::Enable(env, bb.statics());
}

} // namespace

// NoGCQueue and MySocketV2 are registered before SocketManager, whose mySocket property hands a
// transport to the scripts.
void RegisterNetBindings(engine::lua::LuaEnv& env) {
    BindEnums(env);
    BindQueueAndTransport(env);
    BindSocketManager(env);
    BindByteBuffer(env);
}

} // namespace kest
