/*
 * Turns a type name and JSON fields into a record object, using a process-wide factory table and
 * one default factory. Create stops at the first source that settles the result, so a factory
 * affects only records created after it is registered.
 */
#include "engine/assets/DataAsset.h"

#include <map>

#include "engine/assets/Prefab.h"
#include "engine/core/Debug.h"

namespace engine {
namespace {

// Function-local statics are built on first use, so a registration made during static
// initialisation finds the map ready.
std::map<std::string, DataAsset::Factory>& Factories() {
    static std::map<std::string, DataAsset::Factory> factories;
    return factories;
}

DataAsset::Factory& DefaultFactory() {
    static DataAsset::Factory factory;
    return factory;
}

} // namespace

void DataAsset::RegisterFactory(const std::string& dataType, Factory factory) {
    Factories()[dataType] = std::move(factory);
}

void DataAsset::UnregisterFactory(const std::string& dataType) {
    Factories().erase(dataType);
}

void DataAsset::SetDefaultFactory(Factory factory) {
    DefaultFactory() = std::move(factory);
}

std::shared_ptr<Object> DataAsset::Create(const std::string& name, const std::string& dataType,
                                          const boost::json::object& fields, std::string* error) {
    auto it = Factories().find(dataType);
    // A registered factory has the last word: its null is returned as it is, with no fallback.
    if (it != Factories().end()) {
        return it->second(name, fields, error);
    }
    if (const TypeInfo* info = TypeRegistry::Find(dataType);
        info != nullptr && info->IsA(ScriptableObject::kTypeName)) {
        auto record = TypeRegistry::Create(dataType);
        if (record) {
            record->set_name(name);
            // The converted values refer to assets by instance ID only, so this list owns the
            // assets until the fields are set.
            std::vector<std::shared_ptr<Object>> keepAlive;
            for (const auto& [key, value] : fields) {
                if (!TypeRegistry::SetField(*record, key, ToDescriptionValue(value, keepAlive))) {
                    Debug::LogWarning("[DataAsset] " + name + ": " + dataType + " has no field " +
                                      std::string(key) + " for this value");
                }
            }
            return record;
        }
    }
    if (DefaultFactory()) {
        std::string defaultError;
        if (auto made = DefaultFactory()(name, fields, &defaultError)) {
            return made;
        }
        // Null with an error text is a failure; null without one means the default factory
        // declined, and the generic record follows.
        if (!defaultError.empty()) {
            if (error != nullptr) {
                *error = defaultError;
            }
            return nullptr;
        }
    }
    return std::make_shared<DataAsset>(name, dataType, fields);
}

} // namespace engine
