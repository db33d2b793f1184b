#pragma once
// Data assets: records (configuration, string tables, script sheets) stored as a type name
// plus JSON fields. The record object comes from, in this order: a factory registered for
// the type; the type registry (a registered type derived from ScriptableObject is created
// and its reflected fields are set from the JSON, unknown or unfit fields are logged and
// skipped); the default factory; else a generic DataAsset that keeps the JSON.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

class ScriptableObject : public Object {
public:
    static constexpr std::string_view kTypeName = "ScriptableObject";
    using Object::Object;
    std::string_view TypeName() const override { return kTypeName; }
};

KEST_TYPE(ScriptableObject, (Object), ())

class DataAsset : public ScriptableObject {
public:
    static constexpr std::string_view kTypeName = "DataAsset";
    DataAsset(std::string name, std::string dataType, boost::json::object fields)
        : ScriptableObject(std::move(name)), dataType_(std::move(dataType)),
          fields_(std::move(fields)) {}
    std::string_view TypeName() const override { return kTypeName; }

    // The record type the fields describe ("AppConfig", "Strings", ...).
    const std::string& dataType() const { return dataType_; }
    const boost::json::object& fields() const { return fields_; }

    // Builds a record from its fields; returns null and sets error when the fields do not
    // fit the type.
    using Factory = std::function<std::shared_ptr<Object>(
        const std::string& name, const boost::json::object& fields, std::string* error)>;
    static void RegisterFactory(const std::string& dataType, Factory factory);
    static void UnregisterFactory(const std::string& dataType);
    // Used for every type without a factory of its own (for example the type registry's
    // generic record filler); when it returns null the generic DataAsset is used.
    static void SetDefaultFactory(Factory factory);

    // The record for a stored data asset: the type's factory, the default factory, or a
    // generic DataAsset. Null only when a factory reports an error.
    static std::shared_ptr<Object> Create(const std::string& name, const std::string& dataType,
                                          const boost::json::object& fields, std::string* error);

private:
    std::string dataType_;
    boost::json::object fields_;
};

} // namespace engine
