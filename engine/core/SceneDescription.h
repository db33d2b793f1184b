#pragma once
// Builds scene objects from a description: a Value map (JSON-shaped)
//
//   {"objects": [ {"name": "Canvas", "active": true, "tag": "Untagged", "layer": 5,
//                  "ui": true,                              // RectTransform
//                  "transform": {"localPosition": [0, 0, 0], "sizeDelta": [100, 50]},
//                  "components": [{"type": "Image", "enabled": true,
//                                  "fields": {"color": [1, 0, 0, 1],
//                                             "sprite": {"$ref": "Canvas/Icon",
//                                                        "component": "Image"}}}],
//                  "children": [ ... ] } ]}
//
// Vectors and colours are lists of numbers. {"$ref": path} refers to a built object by
// its path from the description's roots (a root name, then child names), optionally to
// one of its components by type name. Objects are built inactive and activated once the
// whole description is built and its references are filled, so Awake sees the fields.
#include "engine/core/Value.h"

#include <boost/json/value.hpp>

#include <vector>

namespace engine {

class GameObject;
class Transform;

class SceneDescription {
public:
    // Builds description["objects"] (or a single object description) under `parent`
    // (null: the active scene's root). Unknown component types and unfit fields are
    // logged and skipped. Returns the built top-level objects.
    static std::vector<GameObject*> Build(const Value& description, Transform* parent = nullptr);
};

Value ValueFromJson(const boost::json::value& json);
boost::json::value ValueToJson(const Value& value);

} // namespace engine
