/*
 * Runs SocketManager against a GameServer in the same process, or against packets and states
 * queued by hand, and checks what comes out at the sink, the console and the server. Waits on the
 * client side pump Update on the test thread, because queued states and frames reach the sink from
 * there. Outgoing frames are composed with static ByteBufferV2 calls in a fixed order: SendInit,
 * the writes, then SendPacket. OpenSSL's RC4 serves as an independent reference for the cipher; it
 * is deprecated, so the macro has to come before the first OpenSSL header.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "NetTestUtil.h"

#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "net/ByteBufferV2.h"
#include "net/Crypto.h"
#include "net/MessageSerializerV2.h"
#include "net/MySocketV2.h"
#include "samples/server/GameServer.h"

#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace kest {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;
using test::RecordingSink;

// The sink records states as ints, so the expected values are converted once here.
constexpr int kReady = static_cast<int>(NetState::ready_connect);
constexpr int kConnect = static_cast<int>(NetState::connect);
constexpr int kDisconnect = static_cast<int>(NetState::disconnect);

class SocketManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.Init();
        manager.SetScriptSink(&sink);
        // Keep-alive off unless a test sets it.
        manager.pingPeriod = 1e9f;
    }

    std::unique_ptr<GameServer> StartServer(GameServerOptions options = {}) {
        auto server = std::make_unique<GameServer>(options);
        server->Start();
        return server;
    }

    bool ConnectTo(const GameServer& server, bool crypt = false,
                   const std::string& host = "127.0.0.1") {
        // Forget earlier states, or a connect from a previous connection would satisfy the check.
        // With this, {ready, connect, disconnect} counts as connected and {ready, disconnect} does
        // not. Recorded frames are kept, so a test that reconnects clears them itself when it
        // needs to.
        sink.states.clear();
        manager.Connect(host, server.Port(), crypt);
        // A peer that misbehaves at once may already have cut the connection by the time
        // the states are drained, so "connected" is any connect state seen since Connect.
        return PumpUntil(manager,
                         [&] { return !sink.states.empty() && sink.states.back() != kReady; }) &&
               std::find(sink.states.begin(), sink.states.end(), kConnect) != sink.states.end();
    }

    bool WaitFrames(size_t n) {
        return PumpUntil(manager, [&] { return sink.frames.size() >= n; });
    }

    // The body is just the account string, a 2-byte length and the characters, so "bob" takes 5
    // bytes.
    static void SendLogin(const std::string& account) {
        ByteBufferV2::SendInit(1, 1);
        ByteBufferV2::WriteString(account);
        ByteBufferV2::SendPacket();
    }

    SocketManager manager;
    RecordingSink sink{manager};
    engine::ConsoleCapture console;
};

TEST_F(SocketManagerTest, ConnectsLogsInAndReportsStatesAndFramesToTheScripts) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    EXPECT_EQ(sink.states, (std::vector<int>{kReady, kConnect}));
    EXPECT_TRUE(
        console.Contains(" >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> this is ip so just only use ipv4"));
    EXPECT_TRUE(
        console.Contains("与服务器127.0.0.1:" + std::to_string(server->Port()) + "连接成功"));
    EXPECT_TRUE(console.Contains("  >>>>>>>>>>>>>>>> HandlerNetState connect"));

    std::string welcome;
    int32_t code = -1;
    // The fields have to be read inside the callback, while the body is still there, and in the
    // order they were written: the int first, then the string.
    sink.onFrame = [&](uint8_t, int16_t) {
        code = ByteBufferV2::ReadInt();
        welcome = ByteBufferV2::ReadString();
    };
    SendLogin("bob");
    ASSERT_TRUE(WaitFrames(1));
    EXPECT_EQ(sink.frames[0].cate, 1);
    EXPECT_EQ(sink.frames[0].id, 2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(welcome, "welcome bob");

    // Events: 1000 with the state for each state, then 1001 with category and id.
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].id, 1000);
    EXPECT_EQ(sink.events[0].intValue, kReady);
    EXPECT_EQ(sink.events[1].intValue, kConnect);
    EXPECT_EQ(sink.events[2].id, 1001);
    EXPECT_EQ(sink.events[2].count, 2);
    EXPECT_EQ(sink.events[2].byteValue, 1);
    EXPECT_EQ(sink.events[2].shortValue, 2);
}

TEST_F(SocketManagerTest, SentFrameCarriesThePatchedLength) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    ByteBufferV2::SendInit(3, 17);
    ByteBufferV2::WriteInt(1);
    ByteBufferV2::SendPacket();
    ASSERT_TRUE(server->WaitForFrames(1, 2s));
    // Flag 47, category 3, id 17 as two bytes low byte first, length 10 (6 header bytes plus the
    // 4-byte int), then the int 1.
    EXPECT_EQ(server->RawReceived(), (std::vector<uint8_t>{47, 3, 17, 0, 10, 0, 1, 0, 0, 0}));
}

TEST_F(SocketManagerTest, CipheredStreamsMatchOpenSslRc4BothWays) {
    // The server runs in the clear, so it sees the client's wire bytes as they are.
    auto server = StartServer();
    // Set before connecting, and used again below to key both reference ciphers.
    manager.rc4Key = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ASSERT_TRUE(ConnectTo(*server, true));
    std::vector<uint8_t> plain;
    for (int i = 0; i < 40; ++i) {
        ByteBufferV2::SendInit(5, static_cast<int16_t>(i));
        ByteBufferV2::WriteLong(int64_t{1} << i);
        ByteBufferV2::WriteString("payload");
        ByteBufferV2::SendPacket();
        // 8 bytes for the long, 2 for the string length and 7 for the text.
        std::vector<uint8_t> body(8 + 9);
        auto f = GameServer::EncodeFrame(5, static_cast<int16_t>(i), {});
        // The long travels low byte first. For i = 9 the value is 512, so byte 1 is 2 and the
        // others are 0.
        for (int b = 0; b < 8; ++b)
            body[static_cast<size_t>(b)] = static_cast<uint8_t>((int64_t{1} << i) >> (8 * b));
        body[8] = 7;
        body[9] = 0;
        std::copy_n("payload", 7, body.begin() + 10);
        auto frame = GameServer::EncodeFrame(5, static_cast<int16_t>(i), body);
        plain.insert(plain.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(PumpUntil(manager, [&] { return server->RawReceived().size() >= plain.size(); }));
    // All 40 frames are enciphered in one call, so a match shows that the client runs a single
    // keystream across frames instead of restarting it for each one.
    RC4_KEY key;
    RC4_set_key(&key, static_cast<int>(manager.rc4Key.size()),
                reinterpret_cast<const unsigned char*>(manager.rc4Key.data()));
    std::vector<uint8_t> wire = plain;
    RC4(&key, wire.size(), wire.data(), wire.data());
    auto raw = server->RawReceived();
    ASSERT_EQ(raw.size(), wire.size());
    EXPECT_EQ(raw, wire);
    // Rules out a pass in which nothing was enciphered at all.
    EXPECT_NE(raw, plain);

    // Incoming: bytes enciphered by OpenSSL with a fresh keystream decode to frames.
    RC4_KEY in;
    // The receiving direction starts its own keystream from the beginning, unaffected by the bytes
    // already sent.
    RC4_set_key(&in, static_cast<int>(manager.rc4Key.size()),
                reinterpret_cast<const unsigned char*>(manager.rc4Key.data()));
    std::vector<uint8_t> stream;
    for (int i = 0; i < 30; ++i) {
        // Frame i carries i bytes of value i, so the sizes run from an empty body to 29 bytes and
        // a wrong frame boundary would show up in the comparison.
        auto f = GameServer::EncodeFrame(
            6, static_cast<int16_t>(i),
            std::vector<uint8_t>(static_cast<size_t>(i), static_cast<uint8_t>(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    RC4(&in, stream.size(), stream.data(), stream.data());
    server->BroadcastRaw(stream);
    ASSERT_TRUE(WaitFrames(30));
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(sink.frames[static_cast<size_t>(i)].id, i);
        EXPECT_EQ(sink.frames[static_cast<size_t>(i)].body,
                  std::vector<uint8_t>(static_cast<size_t>(i), static_cast<uint8_t>(i)));
    }
}

TEST_F(SocketManagerTest, CipheredRoundTripWithTheSampleServer) {
    GameServerOptions options;
    options.cipher = true;
    options.rc4Key = "11111111-2222-3333-4444-555555555555";
    auto server = StartServer(options);
    // Both ends need the same key, and it has to be in place before the connection is made.
    manager.rc4Key = options.rc4Key;
    ASSERT_TRUE(ConnectTo(*server, true));
    for (int i = 0; i < 5; ++i) {
        SendLogin("user" + std::to_string(i));
    }
    ASSERT_TRUE(WaitFrames(5));
    ASSERT_TRUE(server->WaitForFrames(5, 2s));
    // "user4" is 5 characters behind a 2-byte length.
    EXPECT_EQ(server->Frames()[4].body.size(), 2u + 5u);
    EXPECT_EQ(sink.frames[4].id, 2);
}

TEST_F(SocketManagerTest, ManyFramesPerReadAndFramesSplitAcrossReads) {
    // In Burst mode the server sends 200 frames unasked, numbered from 0 in both id and body. In
    // Drip mode the test sends three frames and expects them back.
    for (Misbehave mode : {Misbehave::Burst, Misbehave::Drip}) {
        GameServerOptions options;
        options.misbehave = mode;
        options.burstCount = 200;
        auto server = StartServer(options);
        // Frames left from the previous mode would satisfy WaitFrames at once.
        sink.frames.clear();
        ASSERT_TRUE(ConnectTo(*server));
        if (mode == Misbehave::Drip) {
            for (int i = 0; i < 3; ++i) {
                ByteBufferV2::SendInit(7, static_cast<int16_t>(i));
                ByteBufferV2::WriteInt(i * 1000);
                ByteBufferV2::SendPacket();
            }
        }
        size_t expected = mode == Misbehave::Burst ? 200 : 3;
        ASSERT_TRUE(WaitFrames(expected)) << sink.frames.size();
        for (size_t i = 0; i < expected; ++i) {
            const auto& f = sink.frames[i];
            // Rebuilds the int from its low byte up: 1000 arrives as 232, 3, 0, 0, and 232 + 3 *
            // 256 = 1000.
            int32_t v = f.body[0] | (f.body[1] << 8) | (f.body[2] << 16) | (f.body[3] << 24);
            EXPECT_EQ(f.id, static_cast<int16_t>(i));
            EXPECT_EQ(v, mode == Misbehave::Burst ? static_cast<int32_t>(i)
                                                  : static_cast<int32_t>(i) * 1000);
        }
        manager.DisConnect();
    }
}

TEST_F(SocketManagerTest, MisbehavingPeersEndInDisconnectAndTheManagerStaysUp) {
    // `frames` is how many frames must have been delivered by the time the disconnect is seen, and
    // `log` is the console text that tells the causes apart.
    struct Case {
        const char* name;
        Misbehave mode;
        size_t frames;
        const char* log;
    };
    // In the last case the peer closes right after its burst, yet all 2000 frames have to reach
    // the sink before the disconnect, which would otherwise drop those still queued.
    const Case cases[] = {
        {"short length", Misbehave::ShortLength, 0, "  net error  frame length 3"},
        {"close mid frame", Misbehave::CloseMidFrame, 0, "net error  Receive 0 "},
        {"flood then close", Misbehave::Burst, 2000, "net error  Receive 0 "},
    };
    for (const auto& c : cases) {
        GameServerOptions options;
        options.misbehave = c.mode;
        options.burstCount = 2000;
        options.closeAfterBurst = true;
        auto server = StartServer(options);
        sink.frames.clear();
        console.Clear();
        ASSERT_TRUE(ConnectTo(*server)) << c.name;
        // Calling back() is valid here because a successful ConnectTo leaves at least one state
        // recorded. The longer limit leaves room for the 2000-frame case.
        ASSERT_TRUE(PumpUntil(
            manager, [&] { return sink.states.back() == kDisconnect; }, 30s))
            << c.name;
        EXPECT_EQ(manager.netState, NetState::disconnect);
        EXPECT_EQ(sink.frames.size(), c.frames) << c.name;
        EXPECT_TRUE(console.Contains(c.log)) << c.name;
    }
    // The same manager, after three broken connections, has to work normally with a well-behaved
    // server.
    auto good = StartServer();
    ASSERT_TRUE(ConnectTo(*good));
    SendLogin("again");
    EXPECT_TRUE(WaitFrames(1));
}

TEST_F(SocketManagerTest, CommandLockingDropsRepeatsUntilTheResponseUnlocks) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    // A command number is category * 1000 + id, so category 3 with id 17 is 3017. The second
    // number is the response that unlocks it, and the third is a group: both commands share group
    // 5, so locking one blocks the other.
    manager.RegisterCmd(3017, 3018, 5);
    manager.RegisterCmd(3020, 3021, 5);
    auto send = [](int16_t id) {
        ByteBufferV2::SendInit(3, id);
        ByteBufferV2::SendPacket();
    };
    send(17);
    ASSERT_TRUE(server->WaitForFrames(1, 2s));
    EXPECT_TRUE(manager.CheckCurSendCmd(3017));
    // Both are dropped: 17 repeats the locked command, and 20 belongs to the same group. The next
    // frame the server gets is therefore 99.
    send(17);
    send(20);
    EXPECT_TRUE(console.Contains(" hahahha now is lock 3 : 17"));
    EXPECT_TRUE(console.Contains(" hahahha now is lock 3 : 20"));
    send(99); // not registered: never locked
    ASSERT_TRUE(server->WaitForFrames(2, 2s));
    EXPECT_EQ(server->Frames()[1].id, 99);

    // The first response releases the group and returns true; the second finds nothing locked and
    // returns false.
    EXPECT_TRUE(manager.UnLockCurSendCmd(3018));
    EXPECT_FALSE(manager.UnLockCurSendCmd(3018));
    send(20);
    ASSERT_TRUE(server->WaitForFrames(3, 2s));
    EXPECT_EQ(server->Frames()[2].id, 20);
    // Three frames in all, 17, 99 and 20, so the two dropped sends were not queued for later.
    EXPECT_EQ(server->Frames().size(), 3u);

    // Asking about an unregistered number throws, although sending an unregistered command, as
    // with 99 above, simply goes through.
    EXPECT_THROW(manager.CheckCurSendCmd(4242), std::out_of_range);
    EXPECT_THROW(manager.UnLockCurSendCmd(4242), std::out_of_range);
}

TEST_F(SocketManagerTest, DisconnectDropsQueuedFramesAndUnlocksGroups) {
    manager.RegisterCmd(3017, 3018, 5);
    manager.LockCurSendCmd(3017);
    std::vector<uint8_t> body = {1, 2, 3};
    manager.EqueueReceivePacket(2, 2, body.data(), 0, 3);
    // The last two arguments are offset and length, so this frame would carry {2, 3}.
    manager.EqueueReceivePacket(2, 3, body.data(), 1, 2);
    // Handling this state has to discard both frames queued before it and release group 5, all
    // within one Update.
    manager.EqueueNetState(NetState::disconnect);
    manager.Update();
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(manager.PendingFrames(), 0u);
    EXPECT_FALSE(manager.CheckCurSendCmd(3017));
    EXPECT_EQ(sink.states, (std::vector<int>{kDisconnect}));

    // Frames wait while not connected, then go out in arrival order with their bodies.
    manager.EqueueReceivePacket(2, 4, body.data(), 0, 3);
    manager.EqueueReceivePacket(2, 5, body.data(), 0, 0);
    // Offset 2 and length 1 pick out just the last byte, 3.
    manager.EqueueReceivePacket(2, 6, body.data(), 2, 1);
    manager.Update();
    EXPECT_TRUE(sink.frames.empty());
    manager.EqueueNetState(NetState::connect);
    manager.Update();
    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[0].body, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(sink.frames[1].body.empty());
    EXPECT_EQ(sink.frames[2].body, (std::vector<uint8_t>{3}));
}

TEST_F(SocketManagerTest, PostsOfATornDownConnectionNeverReachTheNextOne) {
    // The old transport's receive thread posts while a script handles a frame (it waits
    // for the packet lock), and the script then tears down and reconnects.
    std::thread late;
    uint64_t old = manager.ConnectionId();
    sink.onFrame = [&](uint8_t, int16_t id) {
        // Only the first frame starts the scenario; a leaked frame 666 would be recorded without
        // starting it again.
        if (id != 1) {
            return;
        }
        // The thread posts under the old connection id. The pause gives it time to reach the lock
        // that the running Update holds, and DisConnect then makes that id stale before the posts
        // can go through.
        late = std::thread([&] {
            uint8_t b[1] = {9};
            manager.EqueueReceivePacket(old, 7, 666, b, 0, 1);
            manager.EqueueNetState(old, NetState::disconnect);
        });
        std::this_thread::sleep_for(50ms);
        manager.DisConnect();
    };
    uint8_t b[1] = {1};
    manager.EqueueReceivePacket(7, 1, b, 0, 1);
    manager.Update();
    // Join first, so the late posts have been dealt with before the next connection's states are
    // queued.
    late.join();
    manager.EqueueNetState(NetState::ready_connect);
    // Connect releases waiting frames, so a stale frame that had been kept would now appear as a
    // second entry.
    manager.EqueueNetState(NetState::connect);
    manager.Update();
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.states, (std::vector<int>{kReady, kConnect}));

    // The same for a state posted while a script handles a state and reconnects.
    auto server = StartServer();
    sink.states.clear();
    std::atomic<bool> reconnected{false};
    // RecordingSink has a hook for frames only, so this subclass adds one that runs after a state
    // has been recorded.
    struct Sink : RecordingSink {
        using RecordingSink::RecordingSink;
        std::function<void(int)> onState;
        void ReceiveNetState(int state) override {
            RecordingSink::ReceiveNetState(state);
            if (onState) {
                onState(state);
            }
        }
    } stateSink{manager};
    manager.SetScriptSink(&stateSink);
    stateSink.onState = [&](int) {
        // Only the first state triggers the reconnect; the states of the new connection come back
        // through this same hook.
        if (reconnected.exchange(true)) {
            return;
        }
        old = manager.ConnectionId();
        // The thread object was joined above, which matters because assigning to a thread that is
        // still joinable ends the program.
        late = std::thread([&] { manager.EqueueNetState(old, NetState::disconnect); });
        std::this_thread::sleep_for(50ms);
        manager.Connect("127.0.0.1", server->Port());
    };
    manager.EqueueNetState(NetState::connect);
    // Three states are due: the connect queued by hand, then ready_connect and connect from the
    // real connection.
    ASSERT_TRUE(PumpUntil(manager, [&] { return stateSink.states.size() >= 3; }));
    late.join();
    // Keep pumping a little longer, so that a stray disconnect would have time to show up.
    PumpFor(manager, 50ms);
    EXPECT_EQ(stateSink.states, (std::vector<int>{kConnect, kReady, kConnect}));
    EXPECT_EQ(manager.netState, NetState::connect);
}

TEST_F(SocketManagerTest, BodyIsUnreadableOnceItsCallbackReturned) {
    uint8_t b[4] = {42, 0, 0, 0};
    int readInside = 0;
    bool fail = false;
    sink.onFrame = [&](uint8_t, int16_t) {
        readInside = ByteBufferV2::ReadInt();
        // Rewind, so that a later read can fail only because the body is gone and not because it
        // was already read to the end.
        manager.readIndex = 0;
        if (fail) {
            throw std::runtime_error("script error");
        }
    };
    // No connect state is needed: a manager that has not yet seen a disconnect dispatches queued
    // frames straight away.
    manager.EqueueReceivePacket(5, 5, b, 0, 4);
    manager.Update();
    EXPECT_EQ(readInside, 42);
    EXPECT_THROW(ByteBufferV2::ReadInt(), FieldReadException);
    EXPECT_TRUE(manager.ReceiveBody().empty());

    // Second pass: the callback throws. The exception has to come out of Update, and the body must
    // be dropped on that path too.
    fail = true;
    readInside = 0;
    manager.EqueueReceivePacket(5, 6, b, 0, 4);
    EXPECT_THROW(manager.Update(), std::runtime_error);
    EXPECT_EQ(readInside, 42);
    EXPECT_THROW(ByteBufferV2::ReadInt(), FieldReadException);
}

TEST_F(SocketManagerTest, EmptyBodyFrameIsDispatchedAtOnce) {
    // A null pointer is accepted together with length 0.
    manager.EqueueReceivePacket(8, 1, nullptr, 0, 0);
    manager.Update();
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].id, 1);
}

TEST_F(SocketManagerTest, PongsNeverReachTheScripts) {
    // Category and id both have to match. Of the three frames, (0, 2) is swallowed, while (0, 3)
    // and (1, 2) each match in one part only and are delivered.
    manager.pong_msg_cate = 0;
    manager.pong_msg_id = 2;
    std::vector<uint8_t> body = {1};
    manager.EqueueReceivePacket(0, 2, body.data(), 0, 1);
    manager.EqueueReceivePacket(0, 3, body.data(), 0, 1);
    manager.EqueueReceivePacket(1, 2, body.data(), 0, 1);
    manager.Update();
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[0].id, 3);
    EXPECT_EQ(sink.frames[1].cate, 1);
}

TEST_F(SocketManagerTest, PingsFollowRealTimeWhateverTheTimeScale) {
    GameServerOptions options;
    options.pingPong = true;
    options.pingCate = 0;
    options.pingId = 1;
    options.pongCate = 0;
    options.pongId = 2;
    auto server = StartServer(options);
    manager.SetClock(test::SteadySeconds);
    ASSERT_TRUE(ConnectTo(*server));
    manager.ping_msg_cate = 0;
    manager.ping_msg_id = 1;
    manager.pong_msg_cate = 0;
    manager.pong_msg_id = 2;
    manager.pingPeriod = 0.2f;
    // Start the timer now, after the connection is up, so the first ping is due 0.2 s from here.
    manager.pingPongTimer = test::SteadySeconds();
    auto start = std::chrono::steady_clock::now();
    float scales[] = {1.0f, 0.0f, 4.0f, 0.25f};
    int step = 0;
    PumpUntil(
        manager,
        [&] {
            // The scale changes every 20 passes, through 1, 0, 4 and 0.25. Pings that followed
            // scaled time would stall at 0 and crowd together at 4.
            engine::Time::timeScale = scales[(step++ / 20) % 4];
            return false;
        },
        1100ms);
    // timeScale is a global, so put it back for the tests that follow.
    engine::Time::timeScale = 1.0f;
    auto frames = server->Frames();
    // 1.1 s at one ping per 0.2 s allows five; four are accepted because each ping may come a
    // little late.
    ASSERT_GE(frames.size(), 4u);
    ASSERT_LE(frames.size(), 5u);
    auto prev = start;
    for (const auto& f : frames) {
        EXPECT_EQ(f.id, 1);
        EXPECT_TRUE(f.body.empty());
        // The first gap is measured from the start of the timer, the others from the previous
        // arrival.
        double gap = std::chrono::duration<double>(f.at - prev).count();
        EXPECT_GE(gap, 0.18);
        EXPECT_LE(gap, 0.32);
        prev = f.at;
    }
    EXPECT_TRUE(sink.frames.empty()) << "every answer was a pong";
}

TEST_F(SocketManagerTest, ReconnectAttemptsAlternateAgainstARefusedPortUntilTornDown) {
    GameServerOptions options;
    options.misbehave = Misbehave::Refuse;
    auto server = StartServer(options);
    manager.Connect("127.0.0.1", server->Port(), false, true);
    // Without pumping, attempts are paced (about one per 10 ms) rather than flooding
    // the state queue.
    std::this_thread::sleep_for(100ms);
    // Each failed attempt posts two states, ready_connect and disconnect, so about ten attempts in
    // 100 ms give around 20. The bounds leave room for slow or uneven scheduling.
    EXPECT_LE(manager.PendingStates(), 40u);
    EXPECT_GE(manager.PendingStates(), 4u);
    ASSERT_TRUE(PumpUntil(manager, [&] { return sink.states.size() >= 8; }));
    manager.DisConnect();
    // Deliver whatever was still pending at the tear-down before taking the count that must not
    // grow.
    PumpFor(manager, 100ms);
    size_t settled = sink.states.size();
    PumpFor(manager, 150ms);
    EXPECT_EQ(sink.states.size(), settled) << "attempts stop with the tear-down";
    // Even positions hold ready_connect and odd ones disconnect. The last state recorded is left
    // out of the check.
    for (size_t i = 0; i + 1 < sink.states.size(); ++i) {
        EXPECT_EQ(sink.states[i], i % 2 == 0 ? kReady : kDisconnect) << i;
    }
    EXPECT_TRUE(console.Contains(" 2 开始与服务器进行连接异常"));
}

TEST_F(SocketManagerTest, RefusedWithoutRetryAndUnresolvableHostsEndInDisconnect) {
    GameServerOptions options;
    options.misbehave = Misbehave::Refuse;
    auto server = StartServer(options);
    struct Case {
        std::string host;
        const char* log;
    };
    // 256 is out of range for an IPv4 octet, so the second entry is not taken as an address and
    // goes down the host name path, with a different log line.
    const Case cases[] = {
        {"127.0.0.1", " 2 开始与服务器进行连接异常"},
        {"256.0.0.1", " 222222 开始与服务器进行连接异常"},
    };
    for (const auto& c : cases) {
        sink.states.clear();
        console.Clear();
        manager.Connect(c.host, server->Port());
        ASSERT_TRUE(PumpUntil(manager, [&] { return sink.states.size() >= 2; })) << c.host;
        // Without the retry flag nothing may follow the disconnect, so wait long enough for
        // another attempt to show.
        PumpFor(manager, 50ms);
        EXPECT_EQ(sink.states, (std::vector<int>{kReady, kDisconnect})) << c.host;
        EXPECT_TRUE(console.Contains(c.log)) << c.host;
    }
    // The console is cleared for each case, so this line comes from the last one, 256.0.0.1.
    EXPECT_TRUE(console.Contains(" >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>  this is host"));
}

TEST_F(SocketManagerTest, NamesAndIpv6AddressesGoThroughTheResolver) {
    GameServerOptions options;
    options.host = "::1";
    GameServer v6(options);
    // Start throws on a machine that has no IPv6 loopback; the test is then skipped and not
    // failed.
    try {
        v6.Start();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    ASSERT_TRUE(ConnectTo(v6, false, "::1"));
    // The log puts an IPv6 address in brackets to keep it apart from the port.
    EXPECT_TRUE(console.Contains("与服务器[::1]:" + std::to_string(v6.Port()) + "连接成功"));
    SendLogin("six");
    EXPECT_TRUE(WaitFrames(1));
    EXPECT_TRUE(console.Contains(" >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>  this is host"));
}

TEST_F(SocketManagerTest, ConnectWhileConnectedReplacesTheConnection) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    // Let the server register the first connection before it is replaced, so that the total of two
    // below is reliable.
    ASSERT_TRUE(server->WaitForOpenConnections(1, 2s));
    ASSERT_TRUE(ConnectTo(*server));
    // ConnectTo cleared the states, so these belong to the second connection. The replaced one
    // must not add a disconnect.
    EXPECT_EQ(sink.states, (std::vector<int>{kReady, kConnect}));
    EXPECT_TRUE(server->WaitForOpenConnections(1, 2s)) << "the old connection was closed";
    EXPECT_EQ(server->Connections(), 2);
    EXPECT_TRUE(console.Contains(" curThread.Abort() "));
    SendLogin("second");
    ASSERT_TRUE(WaitFrames(1));
    PumpFor(manager, 100ms);
    EXPECT_EQ(sink.frames.size(), 1u) << "only the live connection answers";
}

TEST_F(SocketManagerTest, BeKickedTearsDownSilentlyAndSendsNothing) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    size_t states = sink.states.size();
    manager.BeKicked();
    EXPECT_EQ(manager.netState, NetState::connect_butsessionkick);
    // Both ways of sending are tried after the kick, the composed packet here and the ready-made
    // frame below, and neither may reach the server.
    SendLogin("ghost");
    std::vector<uint8_t> frame = GameServer::EncodeFrame(1, 1, {0, 0});
    manager.SendFromLuaV2(1, 1, frame, static_cast<int>(frame.size()), 0);
    EXPECT_TRUE(server->WaitForOpenConnections(0, 2s));
    // Gives a wrongly sent frame or a late state time to arrive before checking that there is
    // none.
    PumpFor(manager, 100ms);
    EXPECT_TRUE(server->Frames().empty());
    EXPECT_EQ(sink.states.size(), states) << "no state is posted for the scripts' own tear-down";
}

TEST_F(SocketManagerTest, SendFromLuaV2RefusesFramesOutsideTheBuffer) {
    auto server = StartServer();
    ASSERT_TRUE(ConnectTo(*server));
    // A 6-byte header and 2 body bytes make 8 in all, the size the calls below are measured
    // against. In the third call, offset 1 plus length 8 ends at 9, one past the end.
    std::vector<uint8_t> buffer = GameServer::EncodeFrame(1, 9, {1, 2});
    manager.SendFromLuaV2(1, 9, buffer, 9, 0); // longer than the buffer
    manager.SendFromLuaV2(1, 9, buffer, 4, 0); // shorter than a header
    manager.SendFromLuaV2(1, 9, buffer, 8, 1); // runs past the end
    manager.SendFromLuaV2(1, 9, buffer, 8, 0); // the frame itself
    ASSERT_TRUE(server->WaitForFrames(1, 2s));
    // Wait a little longer, so that a refused frame that was sent after all would be counted.
    PumpFor(manager, 50ms);
    ASSERT_EQ(server->Frames().size(), 1u);
    EXPECT_EQ(server->Frames()[0].body, (std::vector<uint8_t>{1, 2}));
}

} // namespace
} // namespace kest
