#pragma once
// The one rule for names that become paths under a root folder (bundle names in lists
// from a server, bundle names in a content folder's build map): the name must stay
// inside the root whatever it holds.
#include <string_view>

namespace kest {

enum class EmptyParts {
    Allowed, // "a//b" and "a/./b" name the same file as "a/b"
    Refused, // every part is a real name (no empty or "." part, no trailing "/")
};

// Not empty, not absolute (no leading "/" or drive letter), no ".." part, no backslash,
// no NUL.
bool IsSafeRelativePath(std::string_view name, EmptyParts empty = EmptyParts::Allowed);

} // namespace kest
