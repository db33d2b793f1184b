#pragma once
// Writing a file so that a reader (or a process killed halfway) never finds it half
// written: the bytes go to a temporary file beside it, which is then renamed into place.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kest {

// Creates the parent folders, writes the bytes to "<path>.tmp", flushes, and renames it
// over path. On failure the temporary file is removed, path is left as it was, and
// false is returned with the reason in *error (when given).
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text,
                         std::string* error = nullptr);

} // namespace kest
