#pragma once
// Scene-object templates: a tree of objects with their components and field values, as
// stored in prefab and scene assets. Field values stay JSON until instantiation; an asset
// reference inside them is an object {"$ref": "<asset path>", "type": "<type name>"}.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "engine/core/Object.h"

namespace engine {

struct ComponentTemplate {
    std::string type;
    boost::json::object fields;
};

struct ObjectTemplate {
    std::string name;
    bool active = true;
    std::string tag;
    int layer = 0;
    std::vector<ComponentTemplate> components;
    std::vector<ObjectTemplate> children;

    // {"name", "active", "tag", "layer", "components": [{"type", "fields"}], "children"}.
    static std::optional<ObjectTemplate> FromJson(const boost::json::value& value,
                                                  std::string* error = nullptr);
};

// An asset reference found in JSON fields.
struct AssetReference {
    std::string path;
    std::string type;
    // Set for a sprite inside an atlas: {"$ref": atlas path, "sprite": name}.
    std::string sprite;

    static std::optional<AssetReference> From(const boost::json::value& value);
};

class Prefab : public Object {
public:
    static constexpr std::string_view kTypeName = "Prefab";
    Prefab(std::string name, ObjectTemplate root) : Object(std::move(name)), root_(std::move(root)) {}
    std::string_view TypeName() const override { return kTypeName; }

    const ObjectTemplate& root() const { return root_; }

    // Builds scene objects from a template; parent may be null. Installed by the layer that
    // owns scene objects.
    using Instantiator =
        std::function<std::shared_ptr<Object>(const ObjectTemplate& root, Object* parent)>;
    static void SetInstantiator(Instantiator instantiator);
    // A new scene object tree, or null (logged) when no instantiator is installed.
    std::shared_ptr<Object> Instantiate(Object* parent = nullptr) const;

private:
    ObjectTemplate root_;
};

// A scene description: its path and root objects.
class SceneAsset : public Object {
public:
    static constexpr std::string_view kTypeName = "SceneAsset";
    SceneAsset(std::string path, std::vector<ObjectTemplate> roots)
        : Object(path), path_(std::move(path)), roots_(std::move(roots)) {}
    std::string_view TypeName() const override { return kTypeName; }

    const std::string& path() const { return path_; }
    const std::vector<ObjectTemplate>& roots() const { return roots_; }

    // {"roots": [object template...]}.
    static std::shared_ptr<SceneAsset> FromJson(std::string path, const boost::json::value& value,
                                                std::string* error = nullptr);

private:
    std::string path_;
    std::vector<ObjectTemplate> roots_;
};

} // namespace engine
