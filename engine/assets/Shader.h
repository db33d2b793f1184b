#pragma once
// A shader known by name; content decides whether it is supported on this device.
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace engine {

class Shader : public Object {
public:
    static constexpr std::string_view kTypeName = "Shader";
    Shader(std::string name, bool supported);
    ~Shader() override;
    std::string_view TypeName() const override { return kTypeName; }

    bool isSupported() const { return supported_; }

    // A live shader of that name (the most recently loaded), or null.
    static std::shared_ptr<Shader> Find(std::string_view name);

private:
    bool supported_;
};

} // namespace engine
