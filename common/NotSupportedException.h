#pragma once
// Raised by containers for operations they refuse (writes to a read-only view).
#include <stdexcept>
#include <string>

namespace kest {

class NotSupportedException : public std::logic_error {
public:
    explicit NotSupportedException(const std::string& message) : std::logic_error(message) {}
};

} // namespace kest
