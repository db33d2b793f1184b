// A 50 MiB patch in 20 bundles from an in-process kest-serve, frames unthrottled, beside
// one curl process fetching the same 20 files from the same server. Reports the ratio
// and the largest read of any one frame (at most 100,000 bytes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "boot/ConfigTool.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/web/WebRequestPump.h"
#include "pack/serve/ContentServer.h"
#include "update/AssetBundleDownLoad.h"
#include "update/AssetBundleDownLoadManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 20;
// 52,428,800 / 20 is 2,621,440 bytes with no remainder, so the bundles add up to exactly 50 MiB.
constexpr std::size_t kBundleSize = (50u << 20) / kBundles;

// Writes the bundles and their list under a temporary web root, then serves that root from this
// process. The server is started last, when the files it hands out are complete.
struct Setup {
    fs::path root;
    std::unique_ptr<kest::ContentServer> server;
    std::string base;
    Setup() {
        root = fs::temp_directory_path() / ("kest-bench-update-" + std::to_string(getpid()));
        fs::create_directories(root / "www/android/p1/main");
        // The fixed seed gives the same bytes on each run. The generator is not reseeded between
        // bundles, so their contents differ from one another.
        std::mt19937 rng(7);
        std::string list = "<Assets Version=\"p1\">\n";
        std::string data(kBundleSize, '\0');
        for (int i = 0; i < kBundles; ++i) {
            for (auto& c : data) {
                c = static_cast<char>(rng());
            }
            const std::string name = "main/b" + std::to_string(i) + ".bundle";
            std::ofstream(root / "www/android/p1" / name, std::ios::binary) << data;
            // Size has to equal the length of the file just written; the first row names
            // main/b0.bundle with hash h0 and size 2621440.
            list += "\t<Bundle Asset=\"" + name + "\" Hash=\"h" + std::to_string(i) + "\" Size=\"" +
                    std::to_string(kBundleSize) + "\"  />\n";
        }
        list += "</Assets>\n";
        std::ofstream(root / "www/android/p1/AssetBundles.xml") << list;
        server = std::make_unique<kest::ContentServer>(
            kest::ContentServer::Options{(root / "www").string(), "127.0.0.1", 0});
        std::string error;
        if (!server->Start(error)) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            std::exit(1);
        }
        // The port is asked of the server after a successful Start, so no fixed number is needed
        // here.
        base = "http://127.0.0.1:" + std::to_string(server->port()) + "/android/p1";
        engine::Application::persistentDataPath = (root / "persist").string();
    }
    ~Setup() {
        // The server stops before the files under its root are removed.
        server->Stop();
        fs::remove_all(root);
    }
};

Setup& World() {
    static Setup setup;
    return setup;
}

// Seconds taken by the latest iteration of each benchmark, kept for main. A value stays 0 when its
// benchmark is filtered out, and main then prints no ratio.
double gOurs = 0;
double gCurl = 0;

void BM_PatchDownload(benchmark::State& state) {
    auto& world = World();
    kest::ConfigTool::serverDic["Patch"] = "p1";
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the persistent directory makes the patch count as not yet downloaded. This and
        // the counter resets happen while timing is paused.
        fs::remove_all(world.root / "persist");
        kest::AssetBundleDownLoad::sMaxFrameRead = 0;
        kest::AssetBundleDownLoad::sBytesRead = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The callbacks capture this flag by reference, so the manager has to be destroyed within
        // the same iteration, as happens below.
        bool done = false;
        auto& manager = kest::AssetBundleDownLoadManager::Instance();
        manager.DownLoadAssetBundle(
            world.base,
            [&](bool isUpdate, float, int) {
                // First answer, from the version check: false means there is nothing to fetch and
                // the run ends. Otherwise StartUpdate begins the transfer, and its own callback
                // ends the run.
                if (!isUpdate) {
                    done = true;
                    return;
                }
                manager.StartUpdate([&](bool, float, int) { done = true; }, nullptr);
            },
            [&](const std::string& code) {
                state.SkipWithError(("download failed: " + code).c_str());
                // A failure must set the flag too, or the loop below would step forever.
                done = true;
            });
        frames = 0;
        while (!done) {
            // The frames run back to back with no sleep; 1/60 s is just the time step told to the
            // engine, not a wait.
            engine::Engine::Step(1.0f / 60.0f);
            ++frames;
        }
        // Taken before the teardown, so destroying the manager and resetting the engine do not
        // count.
        gOurs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        kest::AssetBundleDownLoadManager::DestroyInstance();
        engine::Engine::Reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["max_frame_read"] =
        static_cast<double>(kest::AssetBundleDownLoad::sMaxFrameRead);
    state.counters["bytes"] = static_cast<double>(kest::AssetBundleDownLoad::sBytesRead);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBundles * kBundleSize);
}
// One iteration transfers the whole patch. Real time is used because CPU time would leave out
// waiting on the network.
BENCHMARK(BM_PatchDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlProcess(benchmark::State& state) {
    auto& world = World();
    // Builds one command with an output and address pair per bundle, so a single process fetches
    // them. With -f an HTTP error gives a non-zero exit status, which the loop reports as a failed
    // run.
    std::string command = "curl -s -f";
    for (int i = 0; i < kBundles; ++i) {
        command += " -o " + (world.root / ("curl" + std::to_string(i))).string() + " " +
                   world.base + "/main/b" + std::to_string(i) + ".bundle?p=p1";
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
        }
        gCurl = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBundles * kBundleSize);
}
BENCHMARK(BM_CurlProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out instead of using BENCHMARK_MAIN because the ratio can be printed only after both
// benchmarks have run. For example, 0.30 s against 0.25 s prints 1.20.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gOurs > 0 && gCurl > 0) {
        std::printf("patch download / curl = %.2f (goal: within 1.5)\n", gOurs / gCurl);
    }
    benchmark::Shutdown();
    return 0;
}
