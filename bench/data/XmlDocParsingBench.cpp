// The scanner on a bundle list of 10,000 entries beside pugixml on the same text. The
// scanner builds a table per element, pugixml a node tree in place, so compare the
// two times as a ratio (goal: within 3x).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

#include "data/XmlDocParsing.h"

namespace {

const std::string& BundleList() {
    static const std::string text = [] {
        std::string s = "<Assets Version=\"1.4.2\">\n";
        char line[256];
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(line, sizeof line,
                          "\t<Bundle Asset=\"main/ui/prefabs/panel_%05d.unity3d\" "
                          "Hash=\"%08x%08x%08x%08x\" Size=\"%d\"  />\n",
                          i, i * 2654435761u, i ^ 0x5bd1e995u, i * 40503u, ~i * 97u,
                          1000 + i * 37 % 900000);
            s += line;
        }
        s += "</Assets>\n";
        return s;
    }();
    return text;
}

void BM_XmlDocParsing(benchmark::State& state) {
    const std::string& text = BundleList();
    kest::XmlDocParsing parser;
    for (auto _ : state) {
        auto doc = parser.Parse(text);
        benchmark::DoNotOptimize(doc.get());
        if (doc->GetNodeList("Assets>0>Bundle")->Count() != 10000) {
            state.SkipWithError("scanner lost entries");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlDocParsing)->Unit(benchmark::kMicrosecond);

// Reference: pugixml builds its tree from a copy of the text, as it parses in place.
void BM_PugixmlReference(benchmark::State& state) {
    const std::string& text = BundleList();
    for (auto _ : state) {
        pugi::xml_document doc;
        auto result = doc.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result.status);
        if (!result) {
            state.SkipWithError("pugixml failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlReference)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
