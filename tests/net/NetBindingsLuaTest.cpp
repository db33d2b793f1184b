// The connection's script face, driven from Lua without a server: frame composition,
// body reads, command locking, fields, statics and callbacks.
#include "data/VarBank.h"
#include "engine/core/Debug.h"
#include "engine/lua/Lua.h"
#include "net/ByteBufferV2.h"
#include "net/LuaNetScriptSink.h"
#include "net/NetBindings.h"
#include "net/SocketManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace kest;
using engine::lua::LuaEnv;
using engine::lua::LuaException;
using engine::lua::LuaFunction;

namespace {

// Gives each test a Lua state in which the global net is the C++ manager. Members are destroyed in
// reverse order, so the sink and the manager, which are handed Lua functions, go before the Lua
// state they came from.
class NetBindingsLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNetBindings(env);
        manager.Init();
        // A period this long keeps pings from falling due while a test calls Update.
        manager.pingPeriod = 1e9f;
        // The pointer is shared, not a copy of the manager, so a test can write a field from Lua
        // and check it in C++, or the other way round.
        env.Global().Set("net", &manager);
    }

    // Installs NetManager.receiveFromCPP_v2 = body and sinks frames into it.
    void SinkFramesInto(const std::string& body, LuaNetScriptSink::ListenerQuery hasListener = {}) {
        // The body is pasted into a function with the parameters cate and id, so the scripts below
        // can use both names. An existing NetManager table is kept.
        env.DoString("NetManager = NetManager or {}\n"
                     "function NetManager.receiveFromCPP_v2(cate, id)\n" +
                     body + "\nend");
        // The state callback stays empty, packets go to the function just defined, and events go
        // to the lambda.
        sink = std::make_unique<LuaNetScriptSink>(
            LuaFunction{}, env.Global().GetInPath<LuaFunction>("NetManager.receiveFromCPP_v2"),
            [this](int id, std::shared_ptr<VarBank> bank) {
                events.push_back(id);
                // Only the id is recorded. The dispatch owns the bank it receives, so it has to
                // give it back.
                bank->Destroy();
            },
            std::move(hasListener));
        manager.SetScriptSink(sink.get());
    }

    // Only queues the frame; the script sees it when Update runs.
    void Post(uint8_t cate, int16_t id, const std::vector<uint8_t>& body) {
        manager.EqueueReceivePacket(cate, id, body.data(), 0, static_cast<int>(body.size()));
    }

    // Fetches the sent frame through the binding, where the byte buffer appears as a Lua string.
    // Frames contain zero bytes, so the result is taken as a std::string and not as a C string.
    std::vector<uint8_t> LastFrame() {
        auto bytes = env.DoString<std::string>("return ByteBufferV2.sendByteBuff");
        return {bytes.begin(), bytes.end()};
    }

    engine::ConsoleCapture console;
    LuaEnv env;
    SocketManager manager;
    std::unique_ptr<LuaNetScriptSink> sink;
    std::vector<int> events;
};

TEST_F(NetBindingsLuaTest, ComposedFieldsHaveTheWireEncoding) {
    struct Case {
        const char* write;
        std::vector<uint8_t> bytes;
    };
    // WriteLong accepts decimal text or a Lua integer. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so its bytes 1, 0, 0, 0, 0, 0, 32, 0 prove that the value does not pass
    // through one. Float 1.5 is 0x3FC00000, sent low byte first as 0, 0, 192, 63.
    const std::vector<Case> cases = {
        {"WriteString('')", {0, 0}},
        {"WriteString('abc')", {3, 0, 97, 98, 99}},
        {"WriteByte(200)", {200}},
        {"WriteUByte(255)", {255}},
        {"WriteShort(-2)", {254, 255}},
        {"WriteUShort(65534)", {254, 255}},
        {"WriteInt(1)", {1, 0, 0, 0}},
        {"WriteUInt(4294967295)", {255, 255, 255, 255}},
        {"WriteLong('-1')", {255, 255, 255, 255, 255, 255, 255, 255}},
        {"WriteLong(9007199254740993)", {1, 0, 0, 0, 0, 0, 32, 0}},
        {"WriteFloat(1.5)", {0, 0, 192, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        // Each case composes a complete frame, so bytes left over from the case before would show
        // up in the comparison.
        env.DoString(std::string("ByteBufferV2.SendInit(3, 17) ByteBufferV2.") + c.write +
                     " ByteBufferV2.SendPacket()");
        std::vector<uint8_t> expected = {47, 3, 17, 0, 0, 0};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(LastFrame(), expected);
        EXPECT_EQ(env.DoString<int>("return ByteBufferV2.tmpSendCount"),
                  static_cast<int>(expected.size()));
    }
    // The category and id of the last frame stay readable after sending, while the send index is
    // back at 0.
    EXPECT_EQ(env.DoString<int>("return ByteBufferV2.m_msg_cate"), 3);
    EXPECT_EQ(env.DoString<int>("return ByteBufferV2.m_msg_id"), 17);
    EXPECT_EQ(env.DoString<int>("return ByteBufferV2.sendIndex"), 0);

    // Values that do not fit the field are refused rather than truncated.
    for (const char* bad : {"WriteByte(256)", "WriteShort(40000)", "WriteUInt(-1)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(env.DoString(std::string("ByteBufferV2.") + bad), LuaException);
    }
}

TEST_F(NetBindingsLuaTest, OversizedFrameFailsInTheScriptAndLeavesNothingBehind) {
    // 6 header + 2 count + n text bytes.
    env.DoString(R"(
        ByteBufferV2.SendInit(1, 1)
        ByteBufferV2.WriteString(string.rep('x', 5112))
        ByteBufferV2.SendPacket()
        assert(ByteBufferV2.tmpSendCount == 5120)
        ByteBufferV2.SendInit(1, 1)
        ByteBufferV2.WriteString(string.rep('x', 5113))
        local ok, err = pcall(ByteBufferV2.SendPacket)
        assert(not ok and err:find('why sendbuff at here', 1, true), err)
        ByteBufferV2.SendInit(1, 2)
        ByteBufferV2.WriteInt(5)
        ByteBufferV2.SendPacket()
    )");
    // The third frame was written right after the refused one, so an exact match shows that none
    // of the 5121 bytes stayed in the stream.
    EXPECT_EQ(LastFrame(), (std::vector<uint8_t>{47, 1, 2, 0, 0, 0, 5, 0, 0, 0}));
}

TEST_F(NetBindingsLuaTest, ScriptsReadEachReceivedBodyFieldByField) {
    // The reads move one shared position through the body, so their order must match the layout of
    // the bytes below. The table also records the length, category and id that the manager shows
    // during the call, and left tells how many bytes remain unread.
    SinkFramesInto(R"(
        local B = ByteBufferV2
        got = {cate = cate, id = id, s = B.ReadShort(), us = B.ReadUShort(), l = B.ReadLong(),
               max = B.ReadLong(), str = B.ReadString(), f = B.ReadFloat(), b = B.ReadByte(),
               ui = B.ReadUInt(), left = #net.receive_buff - net.readIndex,
               len = net.receive_msg_len, rc = net.receive_msg_cate, ri = net.receive_msg_id}
    )");
    // The first two bytes are short -2 and the next two, equal to them, are unsigned short 65534.
    std::vector<uint8_t> body = {254, 255, 254, 255};
    body.insert(body.end(), 8, 255);
    // Low byte first, this is 0x7FFFFFFFFFFFFFFF, the largest signed long. Longs are returned as
    // text, so all 19 digits can be compared.
    body.insert(body.end(), {255, 255, 255, 255, 255, 255, 255, 127});
    // The string "abc" with its count, float 1.5, byte 200 and the largest unsigned int, which
    // bring the body to 34 bytes.
    body.insert(body.end(), {3, 0, 'a', 'b', 'c', 0, 0, 192, 63, 200, 255, 255, 255, 255});
    Post(200, -3, body);
    manager.Update();

    env.DoString(R"(
        assert(got.cate == 200 and got.id == -3 and got.rc == 200 and got.ri == -3)
        assert(got.s == -2 and got.us == 65534)
        assert(got.l == '-1' and got.max == '9223372036854775807')
        assert(got.str == 'abc' and got.f == 1.5 and got.b == 200 and got.ui == 4294967295)
        assert(got.left == 0, got.left)
    )");
    EXPECT_EQ(env.DoString<int>("return got.len"), static_cast<int>(body.size()));
    // Without a listener query, the frame is announced as an event in addition to the direct call.
    EXPECT_EQ(events, std::vector<int>{SocketManager::Net_ReceiveFromCPP_v2});
}

TEST_F(NetBindingsLuaTest, ReadingPastTheBodyFailsTheUpdateAndLaterFramesStayQueued) {
    // The read fails before the assignment takes place, so got stays nil after the short frame and
    // the next frame gives 0 + 7.
    SinkFramesInto("got = (got or 0) + ByteBufferV2.ReadInt()");
    Post(1, 1, {1, 0}); // too short for an int
    Post(1, 2, {7, 0, 0, 0});
    try {
        manager.Update();
        FAIL() << "no error";
    } catch (const LuaException& e) {
        // The C++ read error travels through the script and comes out of Update as a LuaException
        // that keeps its text.
        EXPECT_NE(std::string(e.what()).find("runs past the body"), std::string::npos) << e.what();
    }
    // The failing frame is already off the queue, so the next Update goes on with the second frame
    // instead of failing on the same one again.
    EXPECT_EQ(manager.PendingFrames(), 1u);
    manager.Update();
    EXPECT_EQ(env.DoString<int>("return got"), 7);
    EXPECT_EQ(manager.PendingFrames(), 0u);
}

TEST_F(NetBindingsLuaTest, CommandLockingFromScripts) {
    // RegisterCmd ties a sent command and its reply to a group, here 5 for both pairs. Locking
    // 3017 therefore also blocks 3020, and the reply 3018 releases the group. A second unlock
    // returns false because nothing is locked any more, and an unregistered command raises an
    // error that names it.
    env.DoString(R"(
        net:RegisterCmd(3017, 3018, 5)
        net:RegisterCmd(3020, 3021, 5)
        assert(net.cmdCheckDic[3017] == 5 and net.cmdCheckRevertDic[3018] == 5)
        assert(net:CheckCurSendCmd(3017) == false)
        net:LockCurSendCmd(3017)
        assert(net:CheckCurSendCmd(3020) == true, 'groups are shared')
        assert(net.cmdCheckState[5] == true)
        assert(net:UnLockCurSendCmd(3018) == true)
        assert(net:UnLockCurSendCmd(3018) == false)
        local ok, err = pcall(net.CheckCurSendCmd, net, 9999)
        assert(not ok and err:find('9999', 1, true), err)
        net:LockCurSendCmd(3017)
        net:InitCmdList()
        assert(net.cmdCheckState[5] == nil)
    )");
    // InitCmdList clears the locks but keeps the registrations, as the entry for 3020 shows.
    EXPECT_TRUE(manager.cmdCheckState.empty());
    EXPECT_EQ(manager.cmdCheckDic.at(3020), 5);
}

TEST_F(NetBindingsLuaTest, FieldsStaticsAndCallbacks) {
    // Goes through the enum values, the checked and read-only fields and the connect callback. A
    // value outside NetState is refused with an error, both on assignment and when queued. The
    // callback reads back as the same Lua function and runs once for the dispatched connect state.
    // After it is set to nil, a further connect leaves the counter at 1.
    env.DoString(R"(
        assert(NetState.ready_connect == 0 and NetState.connect == 1 and
               NetState.disconnect == 2 and NetState.connect_butsessionkick == 3)
        assert(Category.NetState == 0 and Category.DispathLuaMessage == 2)
        assert(SocketManager.Net_ReceiveNetState == 1000 and
               SocketManager.Net_ReceiveFromCPP_v2 == 1001)
        assert(net.netState == NetState.connect)
        net.netState = NetState.disconnect
        local ok, err = pcall(function() net.netState = 7 end)
        assert(not ok and err:find('not a NetState value: 7', 1, true), err)
        ok = pcall(net.EqueueNetState, net, -1)
        assert(not ok)

        net.ping_msg_cate, net.ping_msg_id = 9, 1
        net.pong_msg_cate, net.pong_msg_id = 9, 2
        net.pingPeriod, net.pingPongTimeout = 5, 15
        net.isWaiting = true
        net.rc4Key = 'ABCDEF01-0000-0000-0000-000000000000'
        assert(net.mySocket == nil and net.receive_buff == '')

        ByteBufferV2.m_msg_cate = 9
        ByteBufferV2.m_msg_id = -4
        ok, err = pcall(function() ByteBufferV2.sendIndex = 3 end)
        assert(not ok and err:find("read-only property 'sendIndex'", 1, true), err)
        assert(ByteBufferV2.stream.tag == 'sendbuff' and ByteBufferV2.stream.buffSize == 5120)

        assert(SocketManager.curThreadRunSign == true)
        SocketManager.curThreadRunSign = false

        connected = 0
        local function onConnected() connected = connected + 1 end
        net.OnSocketConnected = onConnected
        assert(net.OnSocketConnected == onConnected)
        net:EqueueNetState(NetState.connect)
        net:DispathNetState()
        assert(connected == 1 and net.netState == NetState.connect)
        net.OnSocketConnected = nil
        net:EqueueNetState(NetState.connect)
        net:DispathNetState()
        assert(connected == 1 and net.OnSocketConnected == nil)
    )");
    // Reads the members directly, to show that the assignments in the script reached the C++
    // object.
    EXPECT_EQ(manager.ping_msg_cate, 9);
    EXPECT_EQ(manager.pong_msg_id, 2);
    EXPECT_FLOAT_EQ(manager.pingPeriod, 5);
    EXPECT_FLOAT_EQ(manager.pingPongTimeout, 15);
    EXPECT_TRUE(manager.isWaiting);
    EXPECT_EQ(manager.rc4Key, "ABCDEF01-0000-0000-0000-000000000000");
    EXPECT_EQ(ByteBufferV2::m_msg_cate, 9);
    EXPECT_EQ(ByteBufferV2::m_msg_id, -4);
    EXPECT_FALSE(SocketManager::curThreadRunSign);
    // The flag is static and outlives this manager, so it is set back for the tests that follow.
    SocketManager::curThreadRunSign = true;
    // Assigning nil must leave an empty C++ callback, not one that wraps nil.
    EXPECT_FALSE(manager.OnSocketConnected);
}

TEST_F(NetBindingsLuaTest, ScriptPostedFramesAreCheckedAgainstTheirString) {
    SinkFramesInto("got = ByteBufferV2.ReadShort()");
    // The last two arguments are a zero-based start and a length. Start 2 with length 5 would end
    // at 7 in a string of 3 bytes, so it is refused. In the second string, start 2 skips the two x
    // characters and leaves the bytes 5 and 0, which read as short 5.
    env.DoString(R"(
        local ok, err = pcall(net.EqueueReceivePacket, net, 1, 1, 'abc', 2, 5)
        assert(not ok and err:find('outside a string of 3', 1, true), err)
        net:EqueueReceivePacket(1, 1, 'xx\5\0', 2, 2)
        net:Update()
        assert(got == 5)
    )");
}

TEST_F(NetBindingsLuaTest, EventsWithoutListenersAreNotBuilt) {
    // The query reports a listener for the state event alone. The frame must still reach the
    // script function, and only its event is left out.
    SinkFramesInto("got = ByteBufferV2.ReadInt()",
                   [](int id) { return id == SocketManager::Net_ReceiveNetState; });
    Post(1, 1, {9, 0, 0, 0});
    manager.EqueueNetState(NetState::connect);
    manager.Update();
    EXPECT_EQ(env.DoString<int>("return got"), 9);
    // Both a frame and a state were handled in the Update, yet only the state event was
    // dispatched.
    EXPECT_EQ(events, std::vector<int>{SocketManager::Net_ReceiveNetState});
}

TEST(LuaNetScriptSink, MissingEntryPointsAreSkippedAndBanksStillReturned) {
    // All three callbacks are empty, as when the scripts define no entry points. The calls below
    // must then do nothing instead of failing.
    LuaNetScriptSink sink(LuaNetScriptSink::StateCallback{}, LuaNetScriptSink::PacketCallback{},
                          LuaNetScriptSink::EventDispatch{});
    sink.ReceiveNetState(1);
    sink.ReceiveFromCppV2(1, 2);
    auto bank = VarBank::CreateVarBank();
    // A value is added so that a count of 0 afterwards proves the bank was emptied.
    bank->AddInt(4);
    sink.DispatchEvent(1000, bank);
    EXPECT_EQ(bank->GetCount(), 0); // destroyed: emptied and back in the pool
    // Without a dispatch function no event has a listener, so callers can skip building a bank.
    EXPECT_FALSE(sink.HasEventListener(1001));
}

} // namespace
