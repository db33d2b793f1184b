#pragma once
// Scene-object templates: a tree of objects with their components and field values, as
// stored in prefab and scene assets, in the scene description form of
// engine/core/SceneDescription.h. Field values stay JSON until instantiation. Besides the
// description's {"$ref": object path}, a field may name an asset:
// {"$asset": "<asset path>", "type": "<type name>"} or, for a sprite of an atlas,
// {"$asset": "<atlas path>", "sprite": "<name>"}; it is resolved among the loaded bundles
// (then the built-in resources) when the template is instantiated.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "engine/core/Object.h"
#include "engine/core/Value.h"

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

    // The parts of an object description this layer reads: {"name", "active", "tag",
    // "layer", "components": [{"type", "fields"}], "children"}; other keys are kept in
    // the asset's description.
    static std::optional<ObjectTemplate> FromJson(const boost::json::value& value,
                                                  std::string* error = nullptr);
};

// An asset reference found in JSON fields.
struct AssetReference {
    std::string path;
    std::string type;
    // Set for a sprite inside an atlas.
    std::string sprite;

    static std::optional<AssetReference> From(const boost::json::value& value);
};

class GameObject;
class Transform;

// A description with its asset references replaced by object references, ready for
// SceneDescription::Build. keepAlive holds the resolved assets while the objects are built.
Value ToDescriptionValue(const boost::json::value& json,
                         std::vector<std::shared_ptr<Object>>& keepAlive);

// A scene-object template (prefab): one object description.
class Prefab : public Object {
public:
    static constexpr std::string_view kTypeName = "Prefab";
    Prefab(std::string name, ObjectTemplate root, boost::json::value description)
        : Object(std::move(name)), root_(std::move(root)), description_(std::move(description)) {}
    std::string_view TypeName() const override { return kTypeName; }

    const ObjectTemplate& root() const { return root_; }
    const boost::json::value& description() const { return description_; }

    // A new copy of the template under parent (null: the active scene's root), or null
    // when nothing could be built.
    GameObject* Instantiate(Transform* parent = nullptr) const;

private:
    ObjectTemplate root_;
    boost::json::value description_;
};

// A scene description: its path and root objects.
class SceneAsset : public Object {
public:
    static constexpr std::string_view kTypeName = "SceneAsset";
    SceneAsset(std::string path, std::vector<ObjectTemplate> roots, boost::json::value description)
        : Object(path), path_(std::move(path)), roots_(std::move(roots)),
          description_(std::move(description)) {}
    std::string_view TypeName() const override { return kTypeName; }

    const std::string& path() const { return path_; }
    const std::vector<ObjectTemplate>& roots() const { return roots_; }

    // {"objects": [object description...]}.
    static std::shared_ptr<SceneAsset> FromJson(std::string path, const boost::json::value& value,
                                                std::string* error = nullptr);

    // Builds the scene's objects into the active scene.
    std::vector<GameObject*> Build() const;

private:
    std::string path_;
    std::vector<ObjectTemplate> roots_;
    boost::json::value description_;
};

} // namespace engine
