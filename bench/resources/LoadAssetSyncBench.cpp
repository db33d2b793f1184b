// ResourceManager::LoadAssetSync of a 4 MiB text asset whose bundle is stored in main.pkg,
// itself stored in the application archive (the Android form), beside a plain read of the
// same bytes from a regular file. Each iteration loads the bundle, the asset, releases the
// handle and collects, so every pass reads the bytes again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "boot/LogTool.h"
#include "engine/assets/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Application.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "resources/ResourceManager.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSize = 4u << 20;
constexpr const char* kPath = "assets/data/big4m.txt";

// Sizes the buffer from the file's length first, so one read call fills it with no regrowth. It
// serves both as the timed reference and as the first half of the fixture's rewrite of the
// archive.
std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(p)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Packs one generated text into an archive under the temporary directory and points the engine at
// it. The process id in the directory name keeps runs at the same time apart, and a leftover
// directory of that name is deleted first.
struct ManagerFixture {
    fs::path root;
    fs::path textFile;

    ManagerFixture() {
        root = fs::temp_directory_path() / ("kest-bench-rm-" + std::to_string(::getpid()));
        fs::remove_all(root);
        std::string text(kSize, ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            // 31 % 26 is 5, so the letters step by five: i = 0, 1, 2 gives a, f, k. As 5 and 26
            // share no factor, 26 different letters pass before the pattern repeats.
            text[i] = static_cast<char>('a' + (i * 31 % 26));
        }
        kest::pack::ContentFiles::Write(root / "content", kPath, text);
        textFile = root / "content" / kPath;
        const fs::path app = root / "app.zip";
        auto result =
            kest::pack::ContentPacker::Pack({root / "content", root / "out", false, app, {}});
        if (!result.ok) {
            std::fprintf(stderr, "pack failed: %s\n", result.error.c_str());
            std::exit(1);
        }
        // Rewrite in one piece so both sides read alike-cached files.
        auto bytes = ReadFile(app);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to the engine. Opening truncates the file, so its bytes must
        // already be in memory.
        std::ofstream(app, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        engine::Application::archivePath = app.string();
        engine::Application::persistentDataPath = (root / "persistent").string();
        kest::ResourceManager::SetPackageForm(kest::PackageForm::Archive);
    }
    ~ManagerFixture() {
        // The manager is shut down before the archive it was reading from is deleted.
        kest::ResourceManager::Deinitialize();
        fs::remove_all(root);
    }
};

// Built on the first call and shared by both benchmarks, then destroyed at program exit.
ManagerFixture& M() {
    static ManagerFixture f;
    return f;
}

void BM_PlainReadOf4MiBText(benchmark::State& state) {
    const fs::path file = M().textFile;
    for (auto _ : state) {
        auto bytes = ReadFile(file);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_PlainReadOf4MiBText);

void BM_ResourceManagerLoadAssetSync(benchmark::State& state) {
    // Called for its effect alone: the archive and the engine paths must exist before Initialize
    // runs, even when a filter leaves out the other benchmark.
    M();
    kest::LogTool::callback = nullptr;
    kest::ResourceManager::Initialize();
    for (auto _ : state) {
        auto op = kest::ResourceManager::LoadAssetSync(kPath, "TextAsset");
        auto text = op->GetAsset<engine::TextAsset>();
        if (!text || text->bytes().size() != kSize) {
            state.SkipWithError("asset not loaded");
            break;
        }
        benchmark::DoNotOptimize(text->bytes().data());
        // The local reference goes before the handle is released and the sweep runs; while it is
        // held the asset is still in use, and the next pass would not be a fresh load.
        text.reset();
        op->Release();
        kest::ResourceManager::GC();
        engine::Resources::SweepUnusedAssets();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
    kest::ResourceManager::Deinitialize();
}
BENCHMARK(BM_ResourceManagerLoadAssetSync);

} // namespace
