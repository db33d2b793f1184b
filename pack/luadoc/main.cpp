// kest-luadoc: writes the script API reference and the editor definitions from the
// shell's own script bindings, or checks that the committed copies are current.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "pack/luadoc/LuaDocWriter.h"

namespace {

// A raw string literal, so line breaks and indentation are printed exactly as typed here. It is
// passed to printf-style output only as an argument, so a percent sign in it would be harmless.
constexpr const char* kHelp = R"(usage: kest-luadoc [--source DIR] [--out DIR] [--check]

Writes docs/lua-api.md and docs/lua/kest.d.lua from the script API that the shell
registers at start-up and the hand-kept table of entry points and events.

  --source DIR   project root holding pack/luadoc/intro.md (default: the build's source)
  --out DIR      root under which the documents are written (default: --source)
  --check        write nothing; exit 1 when the documents under --out differ
  --help         this text
)";

} // namespace

// Exit codes: 0 for success or current documents, 1 for outdated documents or an exception, 2 for
// an argument that cannot be used.
int main(int argc, char** argv) {
    std::filesystem::path source = KEST_SOURCE_DIR;
    std::filesystem::path out;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The value is consumed by ++i. An option in last place has no value, fails the i + 1 test
        // and ends in the unknown argument branch with exit code 2.
        if ((arg == "--source" || arg == "--out") && i + 1 < argc) {
            (arg == "--source" ? source : out) = argv[++i];
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kest-luadoc: unknown argument %s\n%s", argv[i], kHelp);
            return 2;
        }
    }
    // Resolved after the loop so that the default follows --source wherever it stands on the
    // command line.
    if (out.empty()) {
        out = source;
    }
    try {
        kest::LuaDocs docs = kest::LuaDocWriter::Generate(source);
        if (check) {
            auto differ = kest::LuaDocWriter::Differences(docs, out);
            for (const auto& rel : differ) {
                std::fprintf(stderr, "kest-luadoc: %s is out of date: run scripts/gen-docs.sh\n",
                             rel.c_str());
            }
            // Reached after the loop has named each outdated document, so one run reports them
            // together.
            return differ.empty() ? 0 : 1;
        }
        kest::LuaDocWriter::Write(docs, out);
        std::printf("kest-luadoc: wrote %s and %s under %s\n", kest::LuaDocWriter::kMarkdownPath,
                    kest::LuaDocWriter::kAnnotationsPath, out.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kest-luadoc: %s\n", e.what());
        return 1;
    }
    return 0;
}
