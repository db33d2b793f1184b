// Reading packaged content beside a plain read of the same bytes from a regular file:
//  - a virtual-file-system stream over a stored entry of main.pkg;
//  - a 4 MiB text asset through AssetBundle::LoadFromFile(path, offset) + LoadAsset, the
//    bundle stored in main.pkg stored in the application archive.
// Compare each pair's time per iteration (the goals are 1.2x and 1.3x the reference).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/ZipDirectory.h"
#include "pack/pack/ContentFiles.h"
#include "pack/pack/ContentPacker.h"
#include "resources/PhysFS.h"
#include "resources/PhysFSFileStream.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kTextSize = 4u << 20;
constexpr const char* kAsset = "assets/data/big.txt";

std::vector<std::uint8_t> PlainRead(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

struct Fixture {
    fs::path root;
    fs::path textFile;   // the asset's source file
    fs::path bundleFile; // the bundle as a loose file
    fs::path app;
    std::uint64_t bundleOffset = 0; // of the bundle inside the app archive

    Fixture() {
        root = fs::temp_directory_path() / ("kest-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        std::string text(kTextSize, ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('a' + (i * 7919 % 26));
        }
        kest::pack::ContentFiles::Write(root / "content", kAsset, text);
        textFile = root / "content" / kAsset;
        app = root / "app.zip";
        auto result =
            kest::pack::ContentPacker::Pack({root / "content", root / "out", false, app, {}});
        if (!result.ok) {
            std::fprintf(stderr, "pack failed: %s\n", result.error.c_str());
            std::exit(1);
        }
        bundleFile = root / "out/bundles" / kAsset;
        // libzip writes in small pieces, which leaves the page cache in small folios; write
        // the packages once more in one piece so that both sides read alike-cached files.
        for (const auto& p : {app, root / "out/main.pkg"}) {
            auto bytes = PlainRead(p);
            std::ofstream(p, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        std::uint64_t pkgOffset = 0;
        std::uint64_t pkgSize = 0;
        engine::LocateStoredZipEntry(app.string(), "main.pkg", pkgOffset, pkgSize);
        auto pkg = std::make_shared<engine::SubByteSource>(
            engine::FileByteSource::Open(app.string(), 0, std::nullopt), pkgOffset, pkgSize);
        auto dir = engine::ZipDirectory::Read(*pkg);
        bundleOffset = pkgOffset + *engine::ZipDirectory::DataOffset(*pkg, *dir->Find(kAsset));
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_PlainReadOfBundleFile(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = PlainRead(F().bundleFile);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(F().bundleFile)));
}
BENCHMARK(BM_PlainReadOfBundleFile);

void BM_PhysFSStreamOfStoredEntry(benchmark::State& state) {
    kest::PhysFS::Deinitialize();
    kest::PhysFS::Initialize();
    kest::PhysFS::AddToSearchPath((F().root / "out/main.pkg").string(), false, 0, 0, "main");
    for (auto _ : state) {
        kest::PhysFSFileStream s(kAsset, kest::PhysFSFileMode::Read);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.Length()));
        s.Read(bytes, 0, bytes.size());
        s.Close();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(F().bundleFile)));
    kest::PhysFS::Deinitialize();
}
BENCHMARK(BM_PhysFSStreamOfStoredEntry);

void BM_PlainReadOfText(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = PlainRead(F().textFile);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextSize));
}
BENCHMARK(BM_PlainReadOfText);

void BM_BundleTextAssetInsideAppArchive(benchmark::State& state) {
    const std::string app = F().app.string();
    for (auto _ : state) {
        auto bundle = engine::AssetBundle::LoadFromFile(app, F().bundleOffset);
        auto text = bundle->LoadAsset<engine::TextAsset>(kAsset);
        benchmark::DoNotOptimize(text->bytes().data());
        bundle->Unload(true);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextSize));
}
BENCHMARK(BM_BundleTextAssetInsideAppArchive);

} // namespace

BENCHMARK_MAIN();
