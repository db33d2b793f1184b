// Received frames dispatched to a Lua receiveFromCPP_v2 that reads an int, a short and a
// string through ByteBufferV2 (decoder, packet queue, SocketManager::Update, the script
// sink and the bound reads), beside a bare reference: a raw lua_pcall per frame of the
// same Lua function reading the same values from hand-written C functions. Both run in
// each iteration over the same bytes; the counters give frames per second of each and
// the ratio (goal: within 2x). The reference does no decoding, queueing or events.
#include "AllocationCount.h"
#include "boot/GlobalManager.h"
#include "data/VarBank.h"
#include "engine/lua/Lua.h"
#include "net/FrameDecoder.h"
#include "net/LuaNetScriptSink.h"
#include "net/MessageSerializerV2.h"
#include "net/NetBindings.h"
#include "net/NoGCQueue.h"
#include "net/SocketManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine::lua::LuaEnv;
using engine::lua::LuaFunction;

// The same handler for both paths; R is the reader table.
std::string Handler(const char* reader) {
    return std::string("local R = ") + reader + R"(
local ReadInt, ReadShort, ReadString = R.ReadInt, R.ReadShort, R.ReadString
local sum = 0
NetManager = NetManager or {}
function NetManager.receiveFromCPP_v2(cate, id)
    local a = ReadInt()
    local b = ReadShort()
    local c = ReadString()
    sum = sum + a + b + #c
end
function Sum() return sum end
)";
}

// One receive read: whole frames of int, short and string bodies.
std::vector<uint8_t> MakeRead(int& frames) {
    std::vector<uint8_t> read;
    frames = 0;
    for (;;) {
        kest::NoGCQueue body("body", 64);
        kest::MessageSerializerV2::Write(body, static_cast<int32_t>(frames));
        kest::MessageSerializerV2::Write(body, static_cast<int16_t>(-frames));
        kest::MessageSerializerV2::Write(body, std::string_view("player"));
        int length = body.Count();
        if (read.size() + 6 + static_cast<size_t>(length) > 1024) {
            return read;
        }
        int start = 0;
        const uint8_t* bytes = body.Dequeue(length, start);
        int total = length + 6;
        uint8_t header[6] = {47,
                             9,
                             static_cast<uint8_t>(frames),
                             0,
                             static_cast<uint8_t>(total & 0xFF),
                             static_cast<uint8_t>(total >> 8)};
        read.insert(read.end(), header, header + 6);
        read.insert(read.end(), bytes + start, bytes + start + length);
        ++frames;
    }
}

// The reference's body cursor, read by hand-written C functions.
const uint8_t* gBody = nullptr;
int gBodyLength = 0;
int gAt = 0;

bool Take(lua_State* L, int n) {
    if (gAt + n > gBodyLength) {
        luaL_error(L, "read past the body");
        return false;
    }
    return true;
}

int BareReadInt(lua_State* L) {
    Take(L, 4);
    int32_t v = 0;
    std::memcpy(&v, gBody + gAt, 4);
    gAt += 4;
    lua_pushinteger(L, v);
    return 1;
}

int BareReadShort(lua_State* L) {
    Take(L, 2);
    int16_t v = 0;
    std::memcpy(&v, gBody + gAt, 2);
    gAt += 2;
    lua_pushinteger(L, v);
    return 1;
}

int BareReadString(lua_State* L) {
    Take(L, 2);
    int16_t n = 0;
    std::memcpy(&n, gBody + gAt, 2);
    gAt += 2;
    Take(L, n);
    lua_pushlstring(L, reinterpret_cast<const char*>(gBody + gAt), static_cast<size_t>(n));
    gAt += n;
    return 1;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_LuaDispatchBesideBareCalls(benchmark::State& state) {
    int framesPerRead = 0;
    const std::vector<uint8_t> read = MakeRead(framesPerRead);

    // Ours.
    LuaEnv env;
    kest::RegisterNetBindings(env);
    env.DoString(Handler("ByteBufferV2"));
    kest::SocketManager manager;
    manager.Init();
    manager.pingPeriod = 1e30f;
    // Wired as the shell wires it: the typed entry point LuaManager caches, read from its
    // slot at each call, and GlobalManager's dispatcher.
    kest::LuaNetScriptSink::StateCallback stateSlot;
    kest::LuaNetScriptSink::PacketCallback frameSlot =
        env.Global()
            .GetInPath<LuaFunction>("NetManager.receiveFromCPP_v2")
            .Cast<void(uint8_t, int16_t)>();
    kest::OnBubbleEventHandler listener([](const kest::VarBankPtr&) {});
    if (state.range(0) != 0) {
        kest::GlobalManager::AddEventListener(kest::SocketManager::Net_ReceiveFromCPP_v2, listener);
    }
    kest::LuaNetScriptSink sink(
        &stateSlot, &frameSlot,
        [](int id, std::shared_ptr<kest::VarBank> bank) {
            kest::GlobalManager::DispatchEvent(id, std::move(bank));
        },
        &kest::GlobalManager::HasEventListener);
    manager.SetScriptSink(&sink);
    kest::FrameDecoder decoder;
    auto ours = [&] {
        decoder.Append(read.data(), static_cast<int>(read.size()));
        decoder.DecodeData([&](uint8_t, uint8_t c, int16_t i, const uint8_t* a, int idx, int len) {
            manager.EqueueReceivePacket(c, i, a, idx, len);
        });
        manager.Update();
    };

    // Reference: a bare state, the frames walked in place, one raw pcall each.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    lua_pushcfunction(L, &BareReadInt);
    lua_setfield(L, -2, "ReadInt");
    lua_pushcfunction(L, &BareReadShort);
    lua_setfield(L, -2, "ReadShort");
    lua_pushcfunction(L, &BareReadString);
    lua_setfield(L, -2, "ReadString");
    lua_setglobal(L, "BareReader");
    if (luaL_dostring(L, Handler("BareReader").c_str()) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    lua_getglobal(L, "NetManager");
    lua_getfield(L, -1, "receiveFromCPP_v2");
    int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    bool bareFailed = false;
    auto bare = [&] {
        size_t at = 0;
        while (at + 6 <= read.size()) {
            const uint8_t* h = read.data() + at;
            int total = h[4] | (h[5] << 8);
            gBody = h + 6;
            gBodyLength = total - 6;
            gAt = 0;
            lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
            lua_pushinteger(L, h[1]);
            lua_pushinteger(L, static_cast<int16_t>(h[2] | (h[3] << 8)));
            if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
                bareFailed = true;
                lua_pop(L, 1);
                return;
            }
            at += static_cast<size_t>(total);
        }
    };

    for (int i = 0; i < 64; ++i) {
        ours(); // warm the pools and queues
        bare();
    }
    double oursSeconds = 0;
    double bareSeconds = 0;
    long allocations = 0;
    for (auto _ : state) {
        long before = AllocationCount();
        auto t0 = std::chrono::steady_clock::now();
        ours();
        auto t1 = std::chrono::steady_clock::now();
        allocations += AllocationCount() - before;
        bare();
        auto t2 = std::chrono::steady_clock::now();
        oursSeconds += Seconds(t1 - t0);
        bareSeconds += Seconds(t2 - t1);
    }
    if (bareFailed) {
        state.SkipWithError("the reference handler failed");
    }

    // Both handlers saw every frame and read the same values.
    lua_getglobal(L, "Sum");
    lua_call(L, 0, 1);
    auto bareSum = lua_tointeger(L, -1);
    lua_pop(L, 1);
    auto oursSum = env.DoString<long long>("return Sum()");
    if (bareSum != oursSum) {
        state.SkipWithError("the two handlers read different values");
    }
    if (state.range(0) != 0) {
        kest::GlobalManager::RemoveEventListener(kest::SocketManager::Net_ReceiveFromCPP_v2,
                                                 listener);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, handler);
    lua_close(L);

    double frames = static_cast<double>(framesPerRead) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["kest_frames/s"] = frames / oursSeconds;
    state.counters["bare_frames/s"] = frames / bareSeconds;
    state.counters["ratio_kest/bare"] = oursSeconds / bareSeconds;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
}
// Argument: whether a listener for the frame event exists (the event bank is then built
// and dispatched to GlobalManager's dispatcher for every frame).
BENCHMARK(BM_LuaDispatchBesideBareCalls)->ArgName("eventListener")->Arg(0)->Arg(1)->MinTime(2.0);

} // namespace
