/*
 * Holds a file's bytes unchanged and offers them as a byte vector or as text.
 */
#pragma once
// Raw bytes of a text or binary file (scripts, tables).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class TextAsset : public Object {
public:
    static constexpr std::string_view kTypeName = "TextAsset";
    TextAsset(std::string name, std::vector<std::uint8_t> bytes)
        : Object(std::move(name)), bytes_(std::move(bytes)) {}
    std::string_view TypeName() const override { return kTypeName; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // A view onto bytes_, with no copy, decoding or terminating zero: it must not outlive the
    // asset, and zero bytes inside count towards its length.
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace engine
