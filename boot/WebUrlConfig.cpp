#include "boot/WebUrlConfig.h"

namespace kest {

std::string WebTypeName(WebType type) {
    if (const engine::EnumInfo* info = engine::TypeRegistry::FindEnum(typeid(WebType))) {
        const std::string_view name = info->NameOf(static_cast<std::int64_t>(type));
        if (!name.empty()) {
            return std::string(name);
        }
    }
    return std::to_string(static_cast<std::int32_t>(type));
}

} // namespace kest

namespace kest {
namespace {

// The row type is a plain record (not an engine object): the registry knows its names so
// lookups by type name find it; its data is read with the configuration asset.
const bool kRegistered = [] {
    engine::TypeInfo info;
    info.name = "WebUrlConfig";
    info.fullName = "Kest.WebUrlConfig";
    info.type = typeid(WebUrlConfig);
    engine::TypeRegistry::Register(std::move(info));
    return true;
}();

} // namespace
} // namespace kest
