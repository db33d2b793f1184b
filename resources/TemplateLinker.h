#pragma once
// A scene component that only carries a reference to a scene-object template (field
// "template" in scene data).
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace kest {

class TemplateLinker : public engine::Behaviour {
public:
    static constexpr std::string_view kTypeName = "TemplateLinker";
    std::string_view TypeName() const override { return kTypeName; }

    // "template" is reserved in C++; the registry names the field "template".
    std::shared_ptr<engine::Object> template_;

    // Registers the type with its "template" field (runs once, at static initialisation of
    // every program that includes this header).
    static bool RegisterType();
};

BOOST_DESCRIBE_STRUCT(TemplateLinker, (engine::Behaviour), ())
inline const bool kest_type_registered_TemplateLinker = TemplateLinker::RegisterType();

} // namespace kest
