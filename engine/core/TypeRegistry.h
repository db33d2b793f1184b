#pragma once
// One registry of engine and shell types: type name, full name, base type, factory,
// public fields read and written through Value, and enumeration names. Everything that
// works "by type name" (AddComponent/GetComponent by name, prefab and scene filling,
// inspection, JSON mapping) goes through it.
//
// Registering a type is one declaration after the class, at namespace scope in the
// class's own namespace:
//
//     KEST_TYPE(LoginSplashView, (engine::Behaviour), (hint, hint2, updateProgress))
//     KEST_TYPE(Transform, (Component), ())              // no reflected fields
//     KEST_ENUM(ImageType, Simple, Sliced, Filled)        // enumeration names
//
// Full names: the C++ namespaces, each capitalised, then the class name, joined by '.'
// (kest::LoginSplashView -> "Kest.LoginSplashView", engine::Image -> "Engine.Image").
// The type name is the class name alone. Registration happens during static
// initialisation of any program that includes the class's header.
//
// Supported field types: bool, integers, float/double, std::string, Vector2/3/4, Color,
// enumerations (as Int, with names when KEST_ENUM'd), Ref<T> / std::shared_ptr<T> of
// Object-derived T (as an object reference by instance id), std::vector of supported
// types (List), std::map<std::string, supported> (Map). Fields of other types are not
// reflected.
#include "engine/core/Object.h"
#include "engine/core/Value.h"

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace engine {

template <class T>
class Ref;

struct FieldInfo {
    std::string name;
    ValueKind kind = ValueKind::None;
    // For enumeration fields: the enumeration's type name; for object references: the
    // referenced type's name (when registered); otherwise empty.
    std::string typeName;
    std::function<Value(const Object&)> get;
    // Returns false when the value does not fit the field (the field is left unchanged).
    std::function<bool(Object&, const Value&)> set;
};

struct EnumInfo {
    std::string name;
    std::string fullName;
    std::vector<std::pair<std::string, std::int64_t>> values;
    // The name of a value, or empty.
    std::string_view NameOf(std::int64_t v) const;
    // Parses a name; false when unknown.
    bool ValueOf(std::string_view name, std::int64_t& out) const;
};

class TypeInfo {
public:
    std::string name;
    std::string fullName;
    std::type_index type = typeid(void);
    std::type_index baseType = typeid(void);
    // The first-base chain as far as it is described (baseType first); the registered base
    // is the first registered one among them, so undescribed or template bases in
    // between do not break the chain.
    std::vector<std::type_index> ancestors;
    // Null when the type is abstract.
    std::function<std::shared_ptr<Object>()> factory;
    // The type's own fields, in declaration order (base fields live on the base).
    std::vector<FieldInfo> fields;

    // The registered base, or null.
    const TypeInfo* base() const;
    // This type or one of its bases has this (short or full) name.
    bool IsA(std::string_view typeName) const;
    bool IsSubclassOf(const TypeInfo& other) const;
    // Finds a field here or on a base.
    const FieldInfo* FindField(std::string_view fieldName) const;
    // Own and inherited fields, base fields first.
    std::vector<const FieldInfo*> AllFields() const;
    std::shared_ptr<Object> Create() const { return factory ? factory() : nullptr; }
};

class TypeRegistry {
public:
    // Registers (or replaces) a type; returns the stored record.
    static TypeInfo& Register(TypeInfo info);
    static EnumInfo& RegisterEnum(std::type_index type, EnumInfo info);

    // By short or full name.
    static const TypeInfo* Find(std::string_view name);
    static const TypeInfo* Find(std::type_index type);
    template <class T>
    static const TypeInfo* Find() {
        return Find(std::type_index(typeid(T)));
    }
    // The most derived registered type of an object (walks nothing: an unregistered
    // subclass of a registered class yields null).
    static const TypeInfo* Of(const Object& obj);
    static const EnumInfo* FindEnum(std::string_view name);
    static const EnumInfo* FindEnum(std::type_index type);

    // Creates an object by type name; null when unknown or abstract.
    static std::shared_ptr<Object> Create(std::string_view typeName);

    // Field access by name; false when the type has no such field or the value does not fit.
    static bool SetField(Object& obj, std::string_view field, const Value& value);
    static Value GetField(const Object& obj, std::string_view field);

    // Every registered type, in registration order.
    static std::vector<const TypeInfo*> All();

    // "kest::boot::LoginSplashView" -> "Kest.Boot.LoginSplashView".
    static std::string FullNameFromCpp(std::string_view qualified);
    static std::string Demangle(const char* mangled);
};

// ---- value conversion of field types -------------------------------------------------

namespace reflect {

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Element = T;
};
template <class T>
struct IsSharedObject : std::false_type {};
template <class T>
struct IsSharedObject<std::shared_ptr<T>> : std::bool_constant<std::is_base_of_v<Object, T>> {
    using Element = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using Element = T;
};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {
    using Element = T;
};

template <class T>
struct ElementOf {
    using type = typename T::element_type;
};
template <class T>
struct ElementOf<Ref<T>> {
    using type = T;
};

template <class T>
constexpr ValueKind KindOf();

template <class T>
constexpr bool Supported() {
    return KindOf<T>() != ValueKind::None;
}

template <class T>
constexpr ValueKind KindOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return ValueKind::Bool;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return ValueKind::Int;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ValueKind::Float;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return ValueKind::String;
    } else if constexpr (std::is_same_v<T, Vector2>) {
        return ValueKind::Vector2;
    } else if constexpr (std::is_same_v<T, Vector3>) {
        return ValueKind::Vector3;
    } else if constexpr (std::is_same_v<T, Vector4>) {
        return ValueKind::Vector4;
    } else if constexpr (std::is_same_v<T, Color>) {
        return ValueKind::Color;
    } else if constexpr (IsRef<T>::value || IsSharedObject<T>::value) {
        return ValueKind::Object;
    } else if constexpr (IsVector<T>::value) {
        return Supported<typename IsVector<T>::Element>() ? ValueKind::List : ValueKind::None;
    } else if constexpr (IsStringMap<T>::value) {
        return Supported<typename IsStringMap<T>::Element>() ? ValueKind::Map : ValueKind::None;
    } else {
        return ValueKind::None;
    }
}

template <class T>
Value ToValue(const T& v) {
    constexpr ValueKind kind = KindOf<T>();
    if constexpr (kind == ValueKind::Int) {
        return Value(static_cast<std::int64_t>(v));
    } else if constexpr (kind == ValueKind::Float) {
        return Value(static_cast<double>(v));
    } else if constexpr (IsRef<T>::value) {
        auto* p = v.get();
        return Value(ObjectRef{p ? p->GetInstanceID() : 0});
    } else if constexpr (IsSharedObject<T>::value) {
        return Value(ObjectRef{IsAlive(v) ? v->GetInstanceID() : 0});
    } else if constexpr (kind == ValueKind::List) {
        ValueList list;
        list.reserve(v.size());
        for (const auto& e : v) {
            list.push_back(ToValue(e));
        }
        return Value(std::move(list));
    } else if constexpr (kind == ValueKind::Map) {
        ValueMap map;
        for (const auto& [k, e] : v) {
            map.push_back({k, ToValue(e)});
        }
        return Value(std::move(map));
    } else {
        return Value(v);
    }
}

template <class T>
bool FromValue(const Value& value, T& out) {
    constexpr ValueKind kind = KindOf<T>();
    if constexpr (kind == ValueKind::Bool) {
        if (auto* b = value.get_if<bool>()) {
            out = *b;
            return true;
        }
        if (auto* i = value.get_if<std::int64_t>()) {
            out = *i != 0;
            return true;
        }
        return false;
    } else if constexpr (kind == ValueKind::Int) {
        std::int64_t i = 0;
        if (auto* pi = value.get_if<std::int64_t>()) {
            i = *pi;
        } else if (auto* pd = value.get_if<double>()) {
            i = static_cast<std::int64_t>(*pd);
        } else if (auto* pb = value.get_if<bool>()) {
            i = *pb ? 1 : 0;
        } else if (auto* ps = value.get_if<std::string>(); ps != nullptr && std::is_enum_v<T>) {
            // Enumeration fields accept their value names.
            const EnumInfo* info = TypeRegistry::FindEnum(std::type_index(typeid(T)));
            if (info == nullptr || !info->ValueOf(*ps, i)) {
                return false;
            }
        } else {
            return false;
        }
        out = static_cast<T>(i);
        return true;
    } else if constexpr (kind == ValueKind::Float) {
        if (auto* pd = value.get_if<double>()) {
            out = static_cast<T>(*pd);
            return true;
        }
        if (auto* pi = value.get_if<std::int64_t>()) {
            out = static_cast<T>(*pi);
            return true;
        }
        return false;
    } else if constexpr (IsRef<T>::value || IsSharedObject<T>::value) {
        using E = typename ElementOf<T>::type;
        if (value.isNone()) {
            out = T();
            return true;
        }
        auto* ref = value.get_if<ObjectRef>();
        if (ref == nullptr) {
            return false;
        }
        if (ref->instanceId == 0) {
            out = T();
            return true;
        }
        auto obj = Object::Find<E>(ref->instanceId);
        if (!obj) {
            return false;
        }
        out = T(obj);
        return true;
    } else if constexpr (kind == ValueKind::List) {
        auto* list = value.get_if<ValueList>();
        if (list == nullptr) {
            return false;
        }
        T result;
        for (const auto& e : *list) {
            typename IsVector<T>::Element element{};
            if (!FromValue(e, element)) {
                return false;
            }
            result.push_back(std::move(element));
        }
        out = std::move(result);
        return true;
    } else if constexpr (kind == ValueKind::Map) {
        auto* map = value.get_if<ValueMap>();
        if (map == nullptr) {
            return false;
        }
        T result;
        for (const auto& e : *map) {
            typename IsStringMap<T>::Element element{};
            if (!FromValue(e.value, element)) {
                return false;
            }
            result[e.key] = std::move(element);
        }
        out = std::move(result);
        return true;
    } else if constexpr (kind != ValueKind::None) {
        if (auto* p = value.get_if<T>()) {
            out = *p;
            return true;
        }
        if constexpr (std::is_same_v<T, std::string>) {
            return false;
        } else {
            // Vectors and colours also come as lists of numbers (JSON).
            auto* list = value.get_if<ValueList>();
            float n[4] = {0, 0, 0, 1};
            constexpr size_t count = sizeof(T) / sizeof(float);
            if (list == nullptr || list->size() < (std::is_same_v<T, Color> ? 3 : count) ||
                list->size() > count) {
                return false;
            }
            for (size_t i = 0; i < list->size(); ++i) {
                const Value& e = (*list)[i];
                if (e.kind() != ValueKind::Int && e.kind() != ValueKind::Float) {
                    return false;
                }
                n[i] = static_cast<float>(e.AsFloat());
            }
            if constexpr (std::is_same_v<T, Vector2>) {
                out = Vector2(n[0], n[1]);
            } else if constexpr (std::is_same_v<T, Vector3>) {
                out = Vector3(n[0], n[1], n[2]);
            } else if constexpr (std::is_same_v<T, Color>) {
                out = Color(n[0], n[1], n[2], list->size() == 4 ? n[3] : 1.0f);
            } else {
                out = Vector4(n[0], n[1], n[2], n[3]);
            }
            return true;
        }
    } else {
        return false;
    }
}

template <class L>
struct FirstBaseOfList {
    using type = void;
};
template <template <class...> class L, class D, class... R>
struct FirstBaseOfList<L<D, R...>> {
    using type = typename D::type;
};
template <class T, bool = boost::describe::has_describe_bases<T>::value>
struct FirstBaseOf {
    using type = void;
};
template <class T>
struct FirstBaseOf<T, true> {
    using type = typename FirstBaseOfList<
        boost::describe::describe_bases<T, boost::describe::mod_any_access>>::type;
};
template <class T>
using FirstBase = typename FirstBaseOf<T>::type;

template <class B>
void CollectAncestors(std::vector<std::type_index>& out) {
    if constexpr (!std::is_void_v<B>) {
        out.emplace_back(typeid(B));
        CollectAncestors<FirstBase<B>>(out);
    }
}

template <class T, class Base>
TypeInfo Describe(std::string_view cppName) {
    TypeInfo info;
    info.fullName = TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(typeid(T).name()));
    info.name = std::string(
        cppName.substr(cppName.rfind(':') == std::string_view::npos ? 0 : cppName.rfind(':') + 1));
    info.type = typeid(T);
    if constexpr (!std::is_void_v<Base>) {
        info.baseType = typeid(Base);
    }
    CollectAncestors<Base>(info.ancestors);
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        info.factory = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    }
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        if constexpr (Supported<M>()) {
            FieldInfo f;
            f.name = d.name;
            f.kind = KindOf<M>();
            if constexpr (std::is_enum_v<M>) {
                f.typeName = TypeRegistry::Demangle(typeid(M).name());
                f.typeName = f.typeName.substr(
                    f.typeName.rfind(':') == std::string::npos ? 0 : f.typeName.rfind(':') + 1);
            }
            auto ptr = d.pointer;
            f.get = [ptr](const Object& o) { return ToValue(static_cast<const T&>(o).*ptr); };
            f.set = [ptr](Object& o, const Value& v) {
                return FromValue(v, static_cast<T&>(o).*ptr);
            };
            info.fields.push_back(std::move(f));
        }
    });
    return info;
}

template <class E>
EnumInfo DescribeEnum(std::string_view cppName) {
    EnumInfo info;
    info.name = std::string(cppName);
    info.fullName = TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(typeid(E).name()));
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>(
        [&](auto d) { info.values.emplace_back(d.name, static_cast<std::int64_t>(d.value)); });
    return info;
}

} // namespace reflect
} // namespace engine

#define KEST_DETAIL_CAT2(a, b) a##b
#define KEST_DETAIL_CAT(a, b) KEST_DETAIL_CAT2(a, b)

// KEST_TYPE(Class, (Base), (field, field, ...)): describes and registers a class. Use
// (engine::Object) as the base of a root type.
#define KEST_TYPE(C, Bases, Members)                                                               \
    BOOST_DESCRIBE_STRUCT(C, Bases, Members)                                                       \
    inline const bool KEST_DETAIL_CAT(kest_type_registered_, C) =                                  \
        (::engine::TypeRegistry::Register(                                                         \
             ::engine::reflect::Describe<C, ::engine::reflect::FirstBase<C>>(#C)),                 \
         true);

// KEST_ENUM(Enum, Value, Value, ...): describes an enumeration and registers its names.
#define KEST_ENUM(E, ...)                                                                          \
    BOOST_DESCRIBE_ENUM(E, __VA_ARGS__)                                                            \
    inline const bool KEST_DETAIL_CAT(kest_enum_registered_, E) =                                  \
        (::engine::TypeRegistry::RegisterEnum(typeid(E), ::engine::reflect::DescribeEnum<E>(#E)),  \
         true);
