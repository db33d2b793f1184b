/*
 * Reads a Value leniently, looks up map entries, and converts to and from JSON. Both conversions
 * recurse through lists and maps, so nesting depth becomes call depth. The round trip does not
 * keep kinds: vectors, colors and object references go out as plain arrays and objects and come
 * back as lists and maps.
 */
#include "engine/core/Value.h"

#include "engine/core/SceneDescription.h"

#include <boost/json.hpp>

namespace engine {

// The kind's number is the index, so this table must keep the order of ValueKind, which must keep
// the order of the variant's alternatives because kind() casts the variant's index. A ValueMap has
// index 11 and gives "map".
const char* ValueKindName(ValueKind kind) {
    static const char* const names[] = {"none",   "bool",    "int",     "float",
                                        "string", "Vector2", "Vector3", "Vector4",
                                        "Color",  "object",  "list",    "map"};
    return names[static_cast<int>(kind)];
}

// Floats are not converted: Value(1.0).AsBool(false) gives false, while Value(1) gives true.
bool Value::AsBool(bool fallback) const {
    if (auto* b = get_if<bool>()) {
        return *b;
    }
    if (auto* i = get_if<std::int64_t>()) {
        return *i != 0;
    }
    return fallback;
}

std::int64_t Value::AsInt(std::int64_t fallback) const {
    if (auto* i = get_if<std::int64_t>()) {
        return *i;
    }
    if (auto* d = get_if<double>()) {
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*d);
    }
    if (auto* b = get_if<bool>()) {
        return *b ? 1 : 0;
    }
    return fallback;
}

// Unlike AsInt, this gives the fallback for a bool.
double Value::AsFloat(double fallback) const {
    if (auto* d = get_if<double>()) {
        return *d;
    }
    if (auto* i = get_if<std::int64_t>()) {
        return static_cast<double>(*i);
    }
    return fallback;
}

std::string Value::AsString(std::string fallback) const {
    if (auto* s = get_if<std::string>()) {
        return *s;
    }
    return fallback;
}

// Scans linearly; a Value that is not a map also gives null. The result points into the map's
// vector, so adding or removing entries can leave it dangling.
const Value* Value::Find(std::string_view key) const {
    if (auto* m = get_if<ValueMap>()) {
        for (auto& e : *m) {
            if (e.key == key) {
                return &e.value;
            }
        }
    }
    return nullptr;
}

// The variant compares the alternative first, so Int 1 and Float 1.0 differ. Maps are vectors, so
// the same entries in another order differ too.
bool Value::operator==(const Value& other) const {
    return data_ == other.data_;
}

Value ValueFromJson(const boost::json::value& json) {
    switch (json.kind()) {
    case boost::json::kind::null:
        return {};
    case boost::json::kind::bool_:
        return Value(json.get_bool());
    case boost::json::kind::int64:
        return Value(json.get_int64());
    case boost::json::kind::uint64:
        return Value(static_cast<std::int64_t>(json.get_uint64()));
    case boost::json::kind::double_:
        return Value(json.get_double());
    case boost::json::kind::string:
        return Value(std::string(json.get_string()));
    case boost::json::kind::array: {
        ValueList list;
        for (auto& e : json.get_array()) {
            list.push_back(ValueFromJson(e));
        }
        return Value(std::move(list));
    }
    case boost::json::kind::object: {
        ValueMap map;
        for (auto& e : json.get_object()) {
            map.push_back({std::string(e.key()), ValueFromJson(e.value())});
        }
        return Value(std::move(map));
    }
    }
    return {};
}

boost::json::value ValueToJson(const Value& value) {
    return std::visit(
        [](const auto& v) -> boost::json::value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, double>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return boost::json::string(v);
            } else if constexpr (std::is_same_v<T, Vector2>) {
                return boost::json::array{v.x, v.y};
            } else if constexpr (std::is_same_v<T, Vector3>) {
                return boost::json::array{v.x, v.y, v.z};
            } else if constexpr (std::is_same_v<T, Vector4>) {
                return boost::json::array{v.x, v.y, v.z, v.w};
            } else if constexpr (std::is_same_v<T, Color>) {
                return boost::json::array{v.r, v.g, v.b, v.a};
            } else if constexpr (std::is_same_v<T, ObjectRef>) {
                return boost::json::object{{"$id", v.instanceId}};
            } else if constexpr (std::is_same_v<T, ValueList>) {
                boost::json::array a;
                for (auto& e : v) {
                    a.push_back(ValueToJson(e));
                }
                return a;
            } else {
                boost::json::object o;
                for (auto& e : v) {
                    // Assigning by key lets the last duplicate win, whereas Find returns the
                    // first: entries a=1, a=2 become {"a":2}.
                    o[e.key] = ValueToJson(e.value);
                }
                return o;
            }
        },
        value.storage());
}

} // namespace engine
