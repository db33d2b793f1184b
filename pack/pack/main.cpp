// kest-pack: builds a content folder into bundles, main.pkg and the application archive.
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/pack/ContentPacker.h"
#include "pack/publish/Publisher.h"

namespace {

// Returns 2 so that a bad command line can be told from a failed build, which exits with 1. The
// help option ignores this value and exits with 0.
int Usage() {
    std::fprintf(stderr, "usage: kest-pack <content-dir> <out-dir> [--compress] [--app <archive>] "
                         "[--quiet]\n"
                         "  Builds the content folder into <out-dir>/bundles, <out-dir>/main.pkg,\n"
                         "  <out-dir>/resources.bundle and <out-dir>/StreamingAssets; --app also\n"
                         "  writes the application archive. See docs/content.md.\n"
                         "       kest-pack publish ... writes a content server folder (--help).\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "publish") == 0) {
        // Skips the program name and the word publish, so index 0 in Publisher::Main is already
        // the first real argument.
        return kest::pack::Publisher::Main(argc - 2, argv + 2);
    }
    kest::pack::PackOptions options;
    bool quiet = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compress") {
            options.compress = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--app" && i + 1 < argc) {
            // The ++i consumes the archive path. When --app is the last argument its branch is not
            // taken, and it ends in the usage error below.
            options.appArchive = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.starts_with("--") && positional == 0) {
            options.contentDir = arg;
            ++positional;
        } else if (!arg.starts_with("--") && positional == 1) {
            options.outDir = arg;
            ++positional;
        } else {
            // Reached by an unknown option starting with two dashes, an --app without a value, or
            // a third positional argument.
            return Usage();
        }
    }
    if (positional != 2) {
        // Too many folders were refused in the loop, so this catches only zero or one.
        return Usage();
    }
    if (!quiet) {
        options.progress = [](int done, int total, const std::string& item) {
            std::fprintf(stderr, "[%d/%d] %s\n", done, total, item.c_str());
        };
    }
    const auto result = kest::pack::ContentPacker::Pack(options);
    if (!result.ok) {
        std::fprintf(stderr, "kest-pack: error: %s\n", result.error.c_str());
        return 1;
    }
    if (!quiet) {
        std::fprintf(stderr, "kest-pack: %zu bundles written to %s\n", result.bundles.size(),
                     options.outDir.c_str());
    }
    return 0;
}
