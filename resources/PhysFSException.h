#pragma once
// The error of the virtual file system wrapper: a fixed text, or the native library's
// last error.
#include <string>

#include "engine/assets/Stream.h"

namespace kest {

class PhysFSException : public engine::IOException {
public:
    // Carries the native layer's last error text.
    PhysFSException();
    explicit PhysFSException(const std::string& message) : engine::IOException(message) {}
};

} // namespace kest
