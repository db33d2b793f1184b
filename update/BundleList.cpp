/*
 * Turns bundle list XML into a version and a BundleInfoList, and formats the same data back into
 * lines. Reading drops unusable entries one by one instead of failing the whole list. A written
 * list is VersionLine, then one EntryLine per bundle, then EndLine; ParseSize can read back what
 * FormatSize wrote, exponent form included.
 */
#include "update/BundleList.h"

#include <charconv>
#include <cstdio>
#include <exception>

#include "boot/LogTool.h"
#include "common/SafeRelativePath.h"
#include "data/XmlDocParsing.h"

namespace kest {
namespace {

// A text attribute, or nothing when absent or a bare flag.
const std::string* TextAttribute(const XmlTable& table, std::string_view key) {
    const XmlObject* value = table.Find(key);
    return value != nullptr ? std::get_if<std::string>(value) : nullptr;
}

// Absent, unparsable or out-of-range text gives 0. Characters after the number are ignored, so
// "12abc" gives 12.
float ParseSize(const std::string* text) {
    if (text == nullptr) {
        return 0;
    }
    float value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first: "
    // +12.5" gives 12.5.
    while (first != last && *first == ' ') {
        ++first;
    }
    if (first != last && *first == '+') {
        ++first;
    }
    auto res = std::from_chars(first, last, value);
    return res.ec == std::errc() ? value : 0.0f;
}

} // namespace

bool BundleList::IsSafeAssetName(std::string_view name) {
    return IsSafeRelativePath(name);
}

void BundleList::ParsingABList(std::string_view xml, std::string& version, BundleInfoList& list) {
    // Cleared before any check, so bad input leaves an empty list; version keeps the caller's
    // value unless a versioned Assets element is found.
    list.Clear();
    if (xml.empty()) {
        return;
    }
    const std::size_t lt = xml.find('<');
    if (lt == std::string_view::npos) {
        LogTool::LogError("ParsingABList Content error");
        return;
    }
    try {
        XmlDocParsing parser;
        // Parsing starts at the first "<", so a byte order mark or other text in front does no
        // harm.
        auto doc = parser.Parse(xml.substr(lt));
        auto assets = doc->GetNodeList("Assets");
        if (!assets) {
            LogTool::LogError("资源服没有更新资源！");
            return;
        }
        for (const auto& element : *assets) {
            const std::string* ver = TextAttribute(*element, "@Version");
            if (ver == nullptr) {
                // Without a version the element is skipped together with its bundles; bundles of
                // several versioned elements collect in the one list.
                continue;
            }
            version = *ver;
            auto bundles = element->GetNodeList("Bundle");
            if (!bundles) {
                continue;
            }
            for (const auto& bundle : *bundles) {
                const std::string* asset = TextAttribute(*bundle, "@Asset");
                if (asset == nullptr || asset->empty()) {
                    continue;
                }
                if (!IsSafeAssetName(*asset)) {
                    LogTool::LogError("AssetBundleDownLoad refused bundle name: ", *asset);
                    continue;
                }
                const std::string* hash = TextAttribute(*bundle, "@Hash");
                // Add's result is ignored on purpose of the list's rule: a repeated asset keeps
                // its first hash and size. A missing hash is stored as empty text.
                list.Add(BundleInfo{*asset, hash != nullptr ? *hash : std::string(),
                                    ParseSize(TextAttribute(*bundle, "@Size"))});
            }
        }
    } catch (const std::exception& e) {
        LogTool::LogError("AssetBundleDownLoad.ParsingABList Exception:", e.what());
    }
}

std::string BundleList::FormatSize(float size) {
    char buffer[64];
    // %G drops trailing zeros and uses an exponent from 10^7 on: 2048 gives "2048", 10000000 gives
    // "1E+07".
    std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(size));
    return buffer;
}

std::string BundleList::VersionLine(const std::string& version) {
    return "<Assets Version=\"" + version + "\">\n";
}

std::string BundleList::EntryLine(const BundleInfo& info) {
    return "\t<Bundle Asset=\"" + info.strAsset + "\" Hash=\"" + info.strHasd + "\" Size=\"" +
           FormatSize(info.fSize) + "\"  />\n";
}

std::string BundleList::EndLine() {
    return "</Assets>\n";
}

} // namespace kest
