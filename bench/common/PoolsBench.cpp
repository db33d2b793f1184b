// Steady-state cost of the pooled payloads: a variable bank filled with three values and
// destroyed, and a pooled list taken and returned, each beside a plain std::vector doing
// the same work. The allocs_per_op counter comes from the counting operator new below;
// the pooled forms should show 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "common/CListPool.h"
#include "data/VarBank.h"

// GCC pairs the replaced operator new with free() in its own reasoning and warns; the
// pairing is the replacement itself, so the warning is wrong here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> gAllocations{0};
} // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

void ReportAllocations(benchmark::State& state, long long before) {
    state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

void VarBankFillDestroy() {
    auto bank = kest::VarBank::CreateVarBank();
    bank->AddInt(1001).AddString("login").AddFloat(0.5f);
    benchmark::DoNotOptimize(bank->GetInt(0));
    bank->Destroy();
}

void BM_VarBank_CreateFill3Destroy(benchmark::State& state) {
    VarBankFillDestroy(); // warm the pools
    const long long before = gAllocations.load();
    for (auto _ : state) {
        VarBankFillDestroy();
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_VarBank_CreateFill3Destroy);

// The bank the connection manager builds for every received frame (category byte and
// frame id) when a listener waits for the frame event.
void VarBankFrameEvent(uint8_t cate, int16_t id) {
    auto bank = kest::VarBank::CreateVarBank();
    bank->AddByte(cate);
    bank->AddShort(id);
    benchmark::DoNotOptimize(bank.get());
    bank->Destroy();
}

void BM_VarBank_FrameEvent(benchmark::State& state) {
    VarBankFrameEvent(47, 9);
    const long long before = gAllocations.load();
    int16_t id = 0;
    for (auto _ : state) {
        VarBankFrameEvent(47, ++id);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_VarBank_FrameEvent);

void BM_Baseline_VectorOfVariants_Fill3(benchmark::State& state) {
    using Value = std::variant<int, std::string, float>;
    const long long before = gAllocations.load();
    for (auto _ : state) {
        std::vector<Value> pack;
        pack.emplace_back(1001);
        pack.emplace_back(std::string("login"));
        pack.emplace_back(0.5f);
        benchmark::DoNotOptimize(std::get<int>(pack[0]));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Baseline_VectorOfVariants_Fill3);

void PooledListRound() {
    auto list = kest::CListPool<int>::Get();
    list->push_back(1);
    list->push_back(2);
    list->push_back(3);
    benchmark::DoNotOptimize(list->data());
    kest::CListPool<int>::Release(std::move(list));
}

void BM_CListPool_GetFill3Release(benchmark::State& state) {
    PooledListRound();
    const long long before = gAllocations.load();
    for (auto _ : state) {
        PooledListRound();
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_CListPool_GetFill3Release);

void BM_Baseline_Vector_Fill3(benchmark::State& state) {
    const long long before = gAllocations.load();
    for (auto _ : state) {
        std::vector<int> list;
        list.push_back(1);
        list.push_back(2);
        list.push_back(3);
        benchmark::DoNotOptimize(list.data());
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Baseline_Vector_Fill3);

} // namespace

BENCHMARK_MAIN();
