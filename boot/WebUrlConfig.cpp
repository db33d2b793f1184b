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
