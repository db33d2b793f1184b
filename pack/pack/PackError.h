#pragma once
// A build failure: the message names the offending file.
#include <stdexcept>
#include <string>

namespace kest::pack {

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kest::pack
