/*
 * Reads object templates from JSON and builds live objects from them. Two paths start from the
 * same JSON: Parse fills typed ObjectTemplate trees for inspection and validation, while
 * instantiation converts the kept description with ToDescriptionValue and hands it to
 * SceneDescription::Build. Asset references are therefore resolved anew on each build, against
 * what is loaded at that moment.
 */
#include "engine/assets/Prefab.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/Debug.h"
#include "engine/core/SceneDescription.h"

namespace engine {
namespace {

namespace json = boost::json;

// Returns false in every case, so a parser can report and leave in one statement; a null error
// just drops the text.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

bool Parse(const json::value& value, ObjectTemplate& out, int depth, std::string* error) {
    // Bounds the recursion. The root has depth 0, so 257 nested levels are accepted and the next
    // one fails.
    if (depth > 256) {
        return Fail(error, "object tree too deep");
    }
    const json::object* obj = value.if_object();
    if (obj == nullptr) {
        return Fail(error, "object template is not a JSON object");
    }
    // The name is read first because later error texts use it to say which object is at fault.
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
    // Unlike "name" and "active", a tag or layer of the wrong JSON type is ignored, and the
    // default stays.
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
            // A component entry that is not an object ends up as a null type too, so one check
            // covers both cases.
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
            // The first bad descendant fails the whole tree, and the error it set is passed up
            // unchanged.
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
    // On failure root may be partly filled; it is dropped here, so callers see a complete tree or
    // nothing.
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
    const json::value* ref = obj->if_contains("$asset");
    // Only a string under "$asset" makes a reference. Any other object gives nullopt, which tells
    // ToDescriptionValue to convert it as an ordinary map.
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

// Walks the JSON recursively, keeping the shape of objects and arrays and swapping each asset
// reference for an ObjectRef. A {"$ref": ...} object passes through as a map for the scene builder
// to handle.
Value ToDescriptionValue(const json::value& v, std::vector<std::shared_ptr<Object>>& keepAlive) {
    if (const json::object* o = v.if_object()) {
        if (auto ref = AssetReference::From(v)) {
            auto asset = ResolveAssetReference(*ref);
            if (!asset) {
                Debug::LogWarning("[Prefab] Missing asset " + ref->path);
                // A missing asset costs only this one value: it becomes an empty reference and the
                // rest is still converted.
                return Value(ObjectRef{});
            }
            // ObjectRef carries just an instance ID and owns nothing, so without this entry the
            // asset could be freed before the ID is looked up.
            keepAlive.push_back(asset);
            return Value(ObjectRef{asset->GetInstanceID()});
        }
        ValueMap map;
        for (const auto& e : *o) {
            map.push_back({std::string(e.key()), ToDescriptionValue(e.value(), keepAlive)});
        }
        return Value(std::move(map));
    }
    if (const json::array* a = v.if_array()) {
        ValueList list;
        for (const auto& e : *a) {
            list.push_back(ToDescriptionValue(e, keepAlive));
        }
        return Value(std::move(list));
    }
    return ValueFromJson(v);
}

GameObject* Prefab::Instantiate(Transform* parent) const {
    // Declared outside the Build call so that the assets outlive it; afterwards only objects that
    // took their own shared_ptr keep them loaded.
    std::vector<std::shared_ptr<Object>> keepAlive;
    const auto built = SceneDescription::Build(ToDescriptionValue(description_, keepAlive), parent);
    // A prefab describes one object, so the first one built is its root.
    return built.empty() ? nullptr : built.front();
}

std::vector<GameObject*> SceneAsset::Build() const {
    std::vector<std::shared_ptr<Object>> keepAlive;
    return SceneDescription::Build(ToDescriptionValue(description_, keepAlive), nullptr);
}

std::shared_ptr<SceneAsset> SceneAsset::FromJson(std::string path, const json::value& value,
                                                 std::string* error) {
    const json::object* obj = value.if_object();
    // A value that is not an object also leaves roots null, so it gets the same error as a missing
    // "objects".
    const json::value* roots = obj != nullptr ? obj->if_contains("objects") : nullptr;
    if (roots == nullptr || !roots->is_array()) {
        Fail(error, "scene without an \"objects\" array");
        return nullptr;
    }
    std::vector<ObjectTemplate> list;
    for (const auto& r : roots->get_array()) {
        // One malformed root rejects the whole scene; an empty array is accepted and gives a scene
        // without objects.
        auto t = ObjectTemplate::FromJson(r, error);
        if (!t) {
            return nullptr;
        }
        list.push_back(std::move(*t));
    }
    // The full JSON is stored beside the parsed roots because Build works from it, including keys
    // that the templates do not read.
    return std::make_shared<SceneAsset>(std::move(path), std::move(list), value);
}

} // namespace engine
