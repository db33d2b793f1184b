// Any text must scan without a crash or a sanitizer report, and every table it builds
// must answer path lookups (bad indexes raise XmlPathError, nothing else).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/XmlDocParsing.h"

namespace {

void Walk(const kest::XmlTable& table, int depth) {
    if (depth > 64) {
        return;
    }
    for (const auto& [key, value] : table.entries()) {
        try {
            (void)table.GetValue(key);
            std::string name(key);
            (void)table.GetObject(name + ">0>" + name);
        } catch (const kest::XmlPathError&) {
        }
        if (auto* list = std::get_if<std::shared_ptr<kest::XmlTableList>>(&value)) {
            for (const auto& child : **list) {
                Walk(*child, depth + 1);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kest::XmlDocParsing parser;
    auto doc = parser.Parse(text);
    Walk(*doc, 0);
    // Paths taken from the input itself.
    auto cut = text.find('\n');
    if (cut != std::string_view::npos) {
        try {
            (void)doc->GetObject(text.substr(0, cut));
        } catch (const kest::XmlPathError&) {
        }
    }
    return 0;
}
