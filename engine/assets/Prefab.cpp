#include "engine/assets/Prefab.h"

#include "engine/core/Debug.h"

namespace engine {
namespace {

namespace json = boost::json;

Prefab::Instantiator& CurrentInstantiator() {
    static Prefab::Instantiator instantiator;
    return instantiator;
}

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

bool Parse(const json::value& value, ObjectTemplate& out, int depth, std::string* error) {
    if (depth > 256) {
        return Fail(error, "object tree too deep");
    }
    const json::object* obj = value.if_object();
    if (obj == nullptr) {
        return Fail(error, "object template is not a JSON object");
    }
    if (const auto* v = obj->if_contains("name")) {
        if (!v->is_string()) {
            return Fail(error, "\"name\" is not a string");
        }
        out.name = std::string(v->get_string());
    }
    if (const auto* v = obj->if_contains("active")) {
        if (!v->is_bool()) {
            return Fail(error, "\"active\" is not a bool");
        }
        out.active = v->get_bool();
    }
    if (const auto* v = obj->if_contains("tag"); v != nullptr && v->is_string()) {
        out.tag = std::string(v->get_string());
    }
    if (const auto* v = obj->if_contains("layer"); v != nullptr && v->is_int64()) {
        out.layer = static_cast<int>(v->get_int64());
    }
    if (const auto* v = obj->if_contains("components")) {
        if (!v->is_array()) {
            return Fail(error, "\"components\" is not an array");
        }
        for (const auto& c : v->get_array()) {
            const json::object* co = c.if_object();
            const json::value* type = co != nullptr ? co->if_contains("type") : nullptr;
            if (type == nullptr || !type->is_string()) {
                return Fail(error, "component without a \"type\" in " + out.name);
            }
            ComponentTemplate component;
            component.type = std::string(type->get_string());
            if (const auto* f = co->if_contains("fields")) {
                if (!f->is_object()) {
                    return Fail(error, "\"fields\" is not an object in " + out.name);
                }
                component.fields = f->get_object();
            }
            out.components.push_back(std::move(component));
        }
    }
    if (const auto* v = obj->if_contains("children")) {
        if (!v->is_array()) {
            return Fail(error, "\"children\" is not an array");
        }
        for (const auto& c : v->get_array()) {
            ObjectTemplate child;
            if (!Parse(c, child, depth + 1, error)) {
                return false;
            }
            out.children.push_back(std::move(child));
        }
    }
    return true;
}

} // namespace

std::optional<ObjectTemplate> ObjectTemplate::FromJson(const json::value& value,
                                                       std::string* error) {
    ObjectTemplate root;
    if (!Parse(value, root, 0, error)) {
        return std::nullopt;
    }
    return root;
}

std::optional<AssetReference> AssetReference::From(const json::value& value) {
    const json::object* obj = value.if_object();
    if (obj == nullptr) {
        return std::nullopt;
    }
    const json::value* ref = obj->if_contains("$ref");
    if (ref == nullptr || !ref->is_string()) {
        return std::nullopt;
    }
    AssetReference out;
    out.path = std::string(ref->get_string());
    if (const auto* t = obj->if_contains("type"); t != nullptr && t->is_string()) {
        out.type = std::string(t->get_string());
    }
    if (const auto* s = obj->if_contains("sprite"); s != nullptr && s->is_string()) {
        out.sprite = std::string(s->get_string());
    }
    return out;
}

void Prefab::SetInstantiator(Instantiator instantiator) {
    CurrentInstantiator() = std::move(instantiator);
}

std::shared_ptr<Object> Prefab::Instantiate(Object* parent) const {
    if (!CurrentInstantiator()) {
        Debug::LogError("[Prefab] No instantiator installed for " + name());
        return nullptr;
    }
    return CurrentInstantiator()(root_, parent);
}

std::shared_ptr<SceneAsset> SceneAsset::FromJson(std::string path, const json::value& value,
                                                 std::string* error) {
    const json::object* obj = value.if_object();
    const json::value* roots = obj != nullptr ? obj->if_contains("roots") : nullptr;
    if (roots == nullptr || !roots->is_array()) {
        Fail(error, "scene without a \"roots\" array");
        return nullptr;
    }
    std::vector<ObjectTemplate> list;
    for (const auto& r : roots->get_array()) {
        auto t = ObjectTemplate::FromJson(r, error);
        if (!t) {
            return nullptr;
        }
        list.push_back(std::move(*t));
    }
    return std::make_shared<SceneAsset>(std::move(path), std::move(list));
}

} // namespace engine
