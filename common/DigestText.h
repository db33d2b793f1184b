#pragma once
// The script library's digest text: the MD5 of the bytes, each byte in upper-case hex
// without zero padding (a byte below 16 gives one digit). The publisher writes it and
// the client compares it, so both use this one function.
#include <cstdint>
#include <span>
#include <string>

namespace kest {

std::string DigestText(std::span<const std::uint8_t> bytes);

} // namespace kest
