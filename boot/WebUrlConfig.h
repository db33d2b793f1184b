#pragma once
// One row of the configuration's environment table: which server environment it
// describes and its addresses. ResUrl is the resource server base address and ends with
// "/" (the update code appends "android/config.xml" and the like).
#include <cstdint>
#include <string>

#include <boost/describe.hpp>

#include "engine/core/TypeRegistry.h"

namespace kest {

enum class WebType : std::int32_t {
    None = 0,
    DEV = 1,
    ChannelTest = 2,
    ChannelCheck = 3,
    OutTest = 4,
    OUT = 5,
    VersionCheck = 6,
};
KEST_ENUM(WebType, None, DEV, ChannelTest, ChannelCheck, OutTest, OUT, VersionCheck)

// The enumeration name of a value ("DEV"), or its number when it has none.
std::string WebTypeName(WebType type);

struct WebUrlConfig {
    WebType type = WebType::None;
    std::string Dec;
    std::string WebUrl1;
    std::string WebUrl2;
    std::string ResUrl;
    std::int32_t channelId = 0;

    bool operator==(const WebUrlConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(WebUrlConfig, (), (type, Dec, WebUrl1, WebUrl2, ResUrl, channelId))

} // namespace kest
