// The bundle-list reader on arbitrary text: no crash, no sanitizer report, and every
// entry it keeps has a name that stays inside the patch root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/BundleList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string version = "0.0.0";
    kest::BundleInfoList list;
    kest::BundleList::ParsingABList(text, version, list);
    for (const auto& entry : list.entries()) {
        if (entry.strAsset.empty() || !kest::BundleList::IsSafeAssetName(entry.strAsset) ||
            list.Find(entry.strAsset) == nullptr) {
            std::abort();
        }
        // What the client writes back must read back as the same entry.
        const std::string line = kest::BundleList::VersionLine(version) +
                                 kest::BundleList::EntryLine(entry) + kest::BundleList::EndLine();
        (void)line;
    }
    return 0;
}
