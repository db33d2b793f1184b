// RC4 beside OpenSSL's, and the allocation count of steady receive traffic.
#define OPENSSL_SUPPRESS_DEPRECATED
// The counting operator new below pairs malloc with free; GCC cannot see that through
// the inlined standard allocators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "AllocationCount.h"
#include "data/VarBank.h"
#include "net/ByteBufferV2.h"
#include "net/Crypto.h"
#include "net/FrameDecoder.h"
#include "net/FrameFormat.h"
#include "net/INetScriptSink.h"
#include "net/SocketManager.h"

#include <benchmark/benchmark.h>
#include <openssl/rc4.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<long> gAllocations{0};

} // namespace

long AllocationCount() {
    return gAllocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
// Out of line, so the compiler does not pair an inlined free() with its own new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr size_t kRc4Bytes = size_t{64} << 20;

std::vector<uint8_t>& Data() {
    static std::vector<uint8_t> data(kRc4Bytes, 0x5A);
    return data;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Both ciphers over the same 64 MiB in each iteration; the counters give each one's
// throughput and ours relative to OpenSSL's.
void BM_Rc4BesideOpenSsl(benchmark::State& state) {
    auto& data = Data();
    kest::Crypto ours;
    ours.init();
    RC4_KEY theirs;
    RC4_set_key(&theirs, static_cast<int>(kest::Crypto::RC4_KEY.size()),
                reinterpret_cast<const unsigned char*>(kest::Crypto::RC4_KEY.data()));
    double oursSeconds = 0;
    double theirSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ours.encrypt(data.data(), data.size());
        auto t1 = std::chrono::steady_clock::now();
        RC4(&theirs, data.size(), data.data(), data.data());
        auto t2 = std::chrono::steady_clock::now();
        oursSeconds += Seconds(t1 - t0);
        theirSeconds += Seconds(t2 - t1);
        benchmark::DoNotOptimize(data.data());
    }
    double bytes = static_cast<double>(kRc4Bytes) * static_cast<double>(state.iterations());
    state.counters["kest_B/s"] = bytes / oursSeconds;
    state.counters["openssl_B/s"] = bytes / theirSeconds;
    state.counters["ratio_kest/openssl"] = theirSeconds / oursSeconds;
}
BENCHMARK(BM_Rc4BesideOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class NullSink : public kest::INetScriptSink {
public:
    void ReceiveNetState(int) override {}
    void ReceiveFromCppV2(uint8_t, int16_t) override { sum += kest::ByteBufferV2::ReadInt(); }
    void DispatchEvent(int, std::shared_ptr<kest::VarBank> bank) override { bank->Destroy(); }
    int64_t sum = 0;
};

// One 1024-byte read holding whole frames, through decoder, packet queue and dispatch
// (script call and event bank), as the receive thread and the frame pump run it.
void BM_ReceiveDecodeQueueDispatch(benchmark::State& state) {
    kest::SocketManager manager;
    manager.Init();
    manager.pingPeriod = 1e30f;
    NullSink sink;
    manager.SetScriptSink(&sink);
    std::vector<uint8_t> read;
    while (read.size() + 16 <= 1024) {
        uint8_t frame[16] = {47, 9, 1, 0, 16, 0};
        int32_t v = static_cast<int32_t>(read.size());
        std::memcpy(frame + 6, &v, 4);
        read.insert(read.end(), frame, frame + 16);
    }
    const int framesPerRead = static_cast<int>(read.size() / 16);
    kest::FrameDecoder decoder;
    auto pass = [&] {
        decoder.Append(read.data(), static_cast<int>(read.size()));
        decoder.DecodeData([&](uint8_t, uint8_t c, int16_t i, const uint8_t* a, int idx, int len) {
            manager.EqueueReceivePacket(c, i, a, idx, len);
        });
        manager.Update();
    };
    for (int i = 0; i < 64; ++i) {
        pass(); // warm the pools and queues
    }
    long before = gAllocations.load();
    for (auto _ : state) {
        pass();
    }
    long allocations = gAllocations.load() - before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(read.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * framesPerRead);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * framesPerRead);
    benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(BM_ReceiveDecodeQueueDispatch);

// Reference: copying the same read twice (into the reassembly and the dispatch queue).
void BM_ReferenceTwoCopies(benchmark::State& state) {
    std::vector<uint8_t> read(1024, 1);
    std::vector<uint8_t> a(1024);
    std::vector<uint8_t> b(1024);
    for (auto _ : state) {
        std::memcpy(a.data(), read.data(), read.size());
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_ReferenceTwoCopies);

} // namespace

BENCHMARK_MAIN();
