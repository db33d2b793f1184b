/*
 * Decides by the text alone, without asking the file system: whole-name checks first, then a walk
 * over the parts between slashes.
 */
#include "common/SafeRelativePath.h"

namespace kest {

bool IsSafeRelativePath(std::string_view name, EmptyParts empty) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return false; // a drive letter
    }
    std::size_t start = 0;
    // `<=` lets the loop see the empty part after a trailing slash: for "a/" start reaches 2, the
    // size, and Refused rejects it.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (empty == EmptyParts::Refused && (part.empty() || part == ".")) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace kest
