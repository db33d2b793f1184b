#pragma once
// The bundle list "AssetBundles.xml": reading (server and local copies) and the lines of
// the local copy. Names are paths relative to the patch root; a name that could reach
// outside it is refused when the list is read, so it is never written or deleted.
#include <string>
#include <string_view>

#include "update/BundleInfo.h"

namespace kest {

class BundleList {
public:
    static constexpr const char* kFileName = "AssetBundles.xml";

    // Empties list and fills it from xml; version becomes the last versioned Assets
    // element's Version. Logs the list's own error lines; never throws.
    static void ParsingABList(std::string_view xml, std::string& version, BundleInfoList& list);

    // A relative path that stays inside the patch root: not empty, not absolute (no
    // leading "/" or drive), no ".." part, no backslash, no NUL.
    static bool IsSafeAssetName(std::string_view name);

    // The size as a 32-bit float in the general format with at most seven significant
    // digits (12345678 -> "1.234568E+07").
    static std::string FormatSize(float size);

    static std::string VersionLine(const std::string& version);
    static std::string EntryLine(const BundleInfo& info);
    static std::string EndLine();
};

} // namespace kest
