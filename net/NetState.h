#pragma once
// Connection states as the scripts see them, and the plain dispatch records offered to
// them.
#include <any>
#include <cstdint>
#include <string_view>

namespace kest {

enum class NetState : int32_t {
    ready_connect = 0,
    connect = 1,
    disconnect = 2,
    connect_butsessionkick = 3,
};

constexpr std::string_view NetStateName(NetState state) {
    switch (state) {
    case NetState::ready_connect:
        return "ready_connect";
    case NetState::connect:
        return "connect";
    case NetState::disconnect:
        return "disconnect";
    case NetState::connect_butsessionkick:
        return "connect_butsessionkick";
    }
    return "unknown";
}

enum class Category : int32_t {
    NetState = 0,
    DispathMessage = 1,
    DispathLuaMessage = 2,
};

struct DispathUnit {
    Category cate = Category::NetState;
    std::any arg;
};

} // namespace kest
