#pragma once
// A font file's bytes under its family name; text rendering is the renderer's business.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Font : public Object {
public:
    static constexpr std::string_view kTypeName = "Font";
    Font(std::string name, std::vector<std::uint8_t> data)
        : Object(std::move(name)), data_(std::move(data)) {}
    std::string_view TypeName() const override { return kTypeName; }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

} // namespace engine
