// The scripts' round trip through the sample server: a script composes frames, the
// connection manager sends them, the server echoes them and the script's
// NetManager.receiveFromCPP_v2 reads each body back through ByteBufferV2.
#include "NetTestUtil.h"
#include "data/VarBank.h"
#include "engine/core/Debug.h"
#include "engine/lua/Lua.h"
#include "net/LuaNetScriptSink.h"
#include "net/NetBindings.h"
#include "net/SocketManager.h"
#include "samples/server/GameServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kest;
using engine::lua::LuaEnv;
using engine::lua::LuaFunction;

namespace {

// The receive loop reads int, short, string triples until readIndex reaches the end of the body,
// so a body has to hold whole triples. SendEcho(2, 3), for example, sends id 22 with (2001, -2,
// 'frame 2/1') up to (2003, -2, 'frame 2/3'). A count of 0 sends an empty body and yields an empty
// values table.
constexpr const char* kScript = R"(
NetManager = {states = {}, frames = {}}
function NetManager.receiveNetState(state)
    table.insert(NetManager.states, state)
end
function NetManager.receiveFromCPP_v2(cate, id)
    local B = ByteBufferV2
    local frame = {cate = cate, id = id, values = {}}
    while net.readIndex < #net.receive_buff do
        table.insert(frame.values, {B.ReadInt(), B.ReadShort(), B.ReadString()})
    end
    table.insert(NetManager.frames, frame)
end
function SendEcho(i, count)
    local B = ByteBufferV2
    B.SendInit(7, 20 + i)
    for k = 1, count do
        B.WriteInt(i * 1000 + k)
        B.WriteShort(-i)
        B.WriteString('frame ' .. i .. '/' .. k)
    end
    B.SendPacket()
end
function Connected()
    local s = NetManager.states
    return #s > 0 and s[#s] == NetState.connect
end
)";

enum class EntryPoints {
    LuaFunctions,   // called directly
    TypedCallbacks, // std::function entry points
    // Slots that are empty when the sink is installed and filled afterwards, as the shell
    // installs it before the scripts load; only frame events have a listener.
    LateSlots,
};

// One variant of the suite: `crypt` switches the cipher on at both ends, and `name` becomes the
// suffix of the test name.
struct SinkKind {
    const char* name;
    bool crypt;
    EntryPoints entryPoints;
};

class ScriptSinkLuaTest : public ::testing::TestWithParam<SinkKind> {
protected:
    void SetUp() override {
        RegisterNetBindings(env);
        env.DoString(kScript);
        manager.Init();
        // A period this long keeps pings out of the run, so the server records only the scripts'
        // frames.
        manager.pingPeriod = 1e9f;
        // Setting the global after the script has run is fine, since its functions look up `net`
        // when they are called.
        env.Global().Set("net", &manager);

        // These lookups need the script to have run, because that is what defines the two
        // functions.
        auto state = env.Global().GetInPath<LuaFunction>("NetManager.receiveNetState");
        auto frame = env.Global().GetInPath<LuaFunction>("NetManager.receiveFromCPP_v2");
        auto dispatch = [this](int id, std::shared_ptr<VarBank> bank) {
            events.push_back(id);
            bank->Destroy();
        };
        switch (GetParam().entryPoints) {
        case EntryPoints::LuaFunctions:
            sink = std::make_unique<LuaNetScriptSink>(state, frame, dispatch);
            break;
        case EntryPoints::TypedCallbacks:
            sink = std::make_unique<LuaNetScriptSink>(
                state.Cast<void(int)>(), frame.Cast<void(uint8_t, int16_t)>(), dispatch);
            break;
        case EntryPoints::LateSlots:
            // The sink gets the addresses of two empty slots, so filling them below takes effect
            // without reinstalling it. The last argument says which events have a listener: only
            // frame events, so states reach the script but are not dispatched.
            sink = std::make_unique<LuaNetScriptSink>(&stateSlot, &frameSlot, dispatch, [](int id) {
                return id == SocketManager::Net_ReceiveFromCPP_v2;
            });
            stateSlot = state.Cast<void(int)>();
            frameSlot = frame.Cast<void(uint8_t, int16_t)>();
            break;
        }
        manager.SetScriptSink(sink.get());

        GameServerOptions options;
        options.cipher = GetParam().crypt;
        server = std::make_unique<GameServer>(options);
        server->Start();
    }

    bool ConnectFromScript() {
        // The script makes the call itself, with the server's port and the cipher flag pasted in
        // as literals. The wait ends when the newest state is connect; ready_connect alone is not
        // enough.
        env.DoString("net:Connect('127.0.0.1', " + std::to_string(server->Port()) + ", " +
                     (GetParam().crypt ? "true" : "false") + ")");
        return test::PumpUntil(manager, [&] { return env.DoString<bool>("return Connected()"); });
    }

    int FramesSeen() { return env.DoString<int>("return #NetManager.frames"); }

    engine::ConsoleCapture console;
    // Declared before the slots and the sink, so it is destroyed after them; they hold callables
    // made from its functions.
    LuaEnv env;
    std::unique_ptr<GameServer> server;
    SocketManager manager;
    LuaNetScriptSink::StateCallback stateSlot;
    LuaNetScriptSink::PacketCallback frameSlot;
    std::unique_ptr<LuaNetScriptSink> sink;
    std::vector<int> events;
};

TEST_P(ScriptSinkLuaTest, EchoedFramesAreReadBackByTheScript) {
    ASSERT_TRUE(ConnectFromScript());
    EXPECT_TRUE(env.DoString<bool>("return NetManager.states[1] == NetState.ready_connect"));
    env.DoString("SendEcho(1, 1) SendEcho(2, 3) SendEcho(3, 0)");
    ASSERT_TRUE(test::PumpUntil(manager, [&] { return FramesSeen() == 3; }));

    env.DoString(R"(
        local f = NetManager.frames
        for i = 1, 3 do
            assert(f[i].cate == 7 and f[i].id == 20 + i, 'frame ' .. i)
        end
        assert(#f[1].values == 1 and #f[2].values == 3 and #f[3].values == 0)
        for k, v in ipairs(f[2].values) do
            assert(v[1] == 2000 + k and v[2] == -2 and v[3] == 'frame 2/' .. k, v[3])
        end
        assert(f[1].values[1][3] == 'frame 1/1')
    )");
    auto received = server->Frames();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].flag, 47);
    // The second frame holds three triples: int 4, short 2, string length 2 and the 9 characters
    // of 'frame 2/1', so 17 bytes each and 51 in all.
    EXPECT_EQ(received[1].body.size(), 3u * (4 + 2 + 2 + 9));

    // States first (ready_connect, connect), then one event per frame; events nothing
    // listens for are not dispatched.
    std::vector<int> expected = {1000, 1000, 1001, 1001, 1001};
    if (GetParam().entryPoints == EntryPoints::LateSlots) {
        expected = {1001, 1001, 1001};
    }
    EXPECT_EQ(events, expected);
}

TEST_P(ScriptSinkLuaTest, ScriptBuiltFramesGoOutThroughSendFromLuaV2) {
    ASSERT_TRUE(ConnectFromScript());
    // The string is 16 bytes: a 6-byte header and a 10-byte body. A stated length of 20 is refused
    // and 16 is accepted, and the echoed body reads back as exactly one triple.
    env.DoString(R"(
        -- Header with a zero length (patched on send), then int 5, short -1, string 'hi'.
        local frame = string.char(47, 7, 9, 0, 0, 0, 5, 0, 0, 0, 255, 255, 2, 0) .. 'hi'
        net:SendFromLuaV2(7, 9, frame, #frame + 4, 0) -- longer than the string: dropped
        net:SendFromLuaV2(7, 9, frame, #frame, 0)
    )");
    ASSERT_TRUE(test::PumpUntil(manager, [&] { return FramesSeen() == 1; }));
    env.DoString(R"(
        local v = NetManager.frames[1].values
        assert(#v == 1 and v[1][1] == 5 and v[1][2] == -1 and v[1][3] == 'hi')
    )");
    // Counting at the server shows that the overlong call sent nothing, rather than that its echo
    // got lost.
    EXPECT_EQ(server->Frames().size(), 1u);
}

// GoogleTest accepts only letters, digits and underscores in these names, which is why the
// variants are spelled this way.
INSTANTIATE_TEST_SUITE_P(
    Sinks, ScriptSinkLuaTest,
    ::testing::Values(SinkKind{"plain_lua_calls", false, EntryPoints::LuaFunctions},
                      SinkKind{"ciphered_typed_callbacks", true, EntryPoints::TypedCallbacks},
                      SinkKind{"late_filled_slots", false, EntryPoints::LateSlots}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
