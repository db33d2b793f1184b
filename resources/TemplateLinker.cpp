/*
 * Describes the component to the type registry and adds its one field by hand, because the
 * registered name "template" differs from the member's name.
 */
#include "resources/TemplateLinker.h"

namespace kest {
bool TemplateLinker::RegisterType() {
    engine::TypeInfo& info = engine::TypeRegistry::Register(
        engine::reflect::Describe<TemplateLinker, engine::Behaviour>("TemplateLinker"));
    engine::FieldInfo field;
    field.name = "template";
    field.kind = engine::ValueKind::Object;
    // The casts here and in the setter are unchecked: both accessors must be given a
    // TemplateLinker.
    field.get = [](const engine::Object& o) {
        return engine::reflect::ToValue(static_cast<const TemplateLinker&>(o).template_);
    };
    field.set = [](engine::Object& o, const engine::Value& v) {
        return engine::reflect::FromValue(v, static_cast<TemplateLinker&>(o).template_);
    };
    info.fields.push_back(std::move(field));
    return true;
}

} // namespace kest
