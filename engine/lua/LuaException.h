#pragma once
// Error raised by the Lua binding: a Lua error surfacing in host code (message with the
// Lua traceback), a value of the wrong type, or a use of a disposed environment.
#include <stdexcept>
#include <string>

namespace engine::lua {

class LuaException : public std::runtime_error {
public:
    explicit LuaException(const std::string& message) : std::runtime_error(message) {}
};

} // namespace engine::lua
