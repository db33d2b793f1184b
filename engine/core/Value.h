#pragma once
// The variant value through which reflected fields are read and written (prefab and scene
// filling, inspection, JSON mapping). Lists and maps carry JSON-shaped data; maps keep
// insertion order.
#include "engine/core/Math.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// A reference to an engine object by instance id; 0 means none.
struct ObjectRef {
    int instanceId = 0;
    constexpr bool operator==(const ObjectRef&) const = default;
};

class Value;
struct ValueMapEntry;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<ValueMapEntry>;

enum class ValueKind {
    None,
    Bool,
    Int,
    Float,
    String,
    Vector2,
    Vector3,
    Vector4,
    Color,
    Object,
    List,
    Map
};

const char* ValueKindName(ValueKind kind);

class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Vector2,
                                 Vector3, Vector4, Color, ObjectRef, ValueList, ValueMap>;

    Value() = default;
    Value(std::nullptr_t);
    Value(bool v);
    Value(int v);
    Value(std::int64_t v);
    Value(double v);
    Value(float v);
    Value(const char* v);
    Value(std::string v);
    Value(Vector2 v);
    Value(Vector3 v);
    Value(Vector4 v);
    Value(Color v);
    Value(ObjectRef v);
    Value(ValueList v);
    Value(ValueMap v);

    ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
    bool isNone() const { return kind() == ValueKind::None; }

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&data_);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&data_);
    }

    // Lenient readers: numbers convert between int and float; fall back when the kind does
    // not fit.
    bool AsBool(bool fallback = false) const;
    std::int64_t AsInt(std::int64_t fallback = 0) const;
    double AsFloat(double fallback = 0) const;
    std::string AsString(std::string fallback = {}) const;

    // Map access (first entry with the key), or null.
    const Value* Find(std::string_view key) const;

    const Storage& storage() const { return data_; }
    bool operator==(const Value& other) const;

private:
    Storage data_;
};

struct ValueMapEntry {
    std::string key;
    Value value;
    bool operator==(const ValueMapEntry&) const = default;
};

// Defined here, where ValueMapEntry is complete: the variant's destructor needs it.
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool v) : data_(v) {}
inline Value::Value(int v) : data_(std::int64_t{v}) {}
inline Value::Value(std::int64_t v) : data_(v) {}
inline Value::Value(double v) : data_(v) {}
inline Value::Value(float v) : data_(double{v}) {}
inline Value::Value(const char* v) : data_(std::string(v)) {}
inline Value::Value(std::string v) : data_(std::move(v)) {}
inline Value::Value(Vector2 v) : data_(v) {}
inline Value::Value(Vector3 v) : data_(v) {}
inline Value::Value(Vector4 v) : data_(v) {}
inline Value::Value(Color v) : data_(v) {}
inline Value::Value(ObjectRef v) : data_(v) {}
inline Value::Value(ValueList v) : data_(std::move(v)) {}
inline Value::Value(ValueMap v) : data_(std::move(v)) {}

} // namespace engine
