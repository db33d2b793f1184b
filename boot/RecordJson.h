/*
 * Converts between JSON and C++ types by walking their described public members at compile time.
 * Read picks a branch by the target type and calls ReadMembers for a nested record, which calls
 * Read again for each field, so lists and records can nest freely. The where text grows along that
 * recursion and ends up in the error message. Write mirrors the same branches in the other
 * direction.
 */
#pragma once
// Reading and writing described records (Boost.Describe) from and to the JSON fields of
// data assets: texts, booleans, integers, enumerations (number or value name), lists and
// nested described records. Unknown keys are ignored; a key with a value of the wrong
// kind is an error naming the field.
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11.hpp>

namespace kest::recordjson {

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

// Declared ahead because ReadMembers and Read call each other, and argument-dependent lookup would
// not search this namespace for the later definition.
template <class T>
bool Read(const boost::json::value& v, T& out, std::string& error, const std::string& where);

// A key absent from the object leaves its member at the value it had, so defaults survive. After a
// failure, members read earlier keep their new values. Inherited members are not visited, because
// the selection names only mod_public.
template <class T>
bool ReadMembers(const boost::json::object& obj, T& out, std::string& error,
                 const std::string& where) {
    bool ok = true;
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto d) {
        // mp_for_each cannot be left early, so after the first error the remaining calls do
        // nothing and that error is kept.
        if (!ok) {
            return;
        }
        if (const boost::json::value* field = obj.if_contains(d.name)) {
            // Builds a path to the field: a bad Id in the third element of Items is reported as
            // "Items[2].Id: expected an integer".
            ok = Read(*field, out.*d.pointer, error, where.empty() ? d.name : where + "." + d.name);
        }
    });
    return ok;
}

template <class T>
bool Read(const boost::json::value& v, T& out, std::string& error, const std::string& where) {
    auto fail = [&](const char* expected) {
        error = where + ": expected " + expected;
        return false;
    };
    // bool is an integral type too, so it must be tested before the integer branch. A signed JSON
    // integer is also accepted, nonzero meaning true.
    if constexpr (std::is_same_v<T, bool>) {
        if (v.is_bool()) {
            out = v.get_bool();
            return true;
        }
        if (v.is_int64()) {
            out = v.get_int64() != 0;
            return true;
        }
        return fail("a boolean");
    } else if constexpr (std::is_enum_v<T>) {
        if (v.is_string()) {
            T parsed{};
            if (boost::describe::enum_from_string(v.get_string().c_str(), parsed)) {
                out = parsed;
                return true;
            }
            return fail("an enumeration name");
        }
        // A number is read as the enumeration's underlying type, so the integer branch does the
        // checking and words the error.
        std::underlying_type_t<T> n{};
        if (!Read(v, n, error, where)) {
            return false;
        }
        out = static_cast<T>(n);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t n = 0;
        if (v.is_int64()) {
            // Boost.JSON keeps signed and unsigned integers as separate kinds, and an unsigned one
            // is taken when it fits in 64 signed bits. A value written 5.0 is a double and fails.
            n = v.get_int64();
        } else if (v.is_uint64() &&
                   v.get_uint64() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            n = static_cast<std::int64_t>(v.get_uint64());
        } else {
            return fail("an integer");
        }
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            static_cast<std::uint64_t>(n) >
                static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail("an integer in range");
        }
        out = static_cast<T>(n);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) {
            return fail("a text");
        }
        out = std::string(v.get_string());
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) {
            return fail("a list");
        }
        // Elements collect in a local list, so a bad element leaves out untouched. Each starts
        // value-initialized, so fields absent from the JSON get their defaults.
        T list;
        const auto& a = v.get_array();
        for (std::size_t i = 0; i < a.size(); ++i) {
            typename T::value_type e{};
            if (!Read(a[i], e, error, where + "[" + std::to_string(i) + "]")) {
                return false;
            }
            list.push_back(std::move(e));
        }
        out = std::move(list);
        return true;
    } else {
        // A member of an unsupported type, such as float, stops the build here instead of failing
        // at run time.
        static_assert(boost::describe::has_describe_members<T>::value, "unsupported field type");
        if (!v.is_object()) {
            return fail("an object");
        }
        return ReadMembers(v.get_object(), out, error, where);
    }
}

template <class T>
boost::json::value Write(const T& v) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return boost::json::value(v);
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations are written as numbers, never names; Read accepts both forms.
        return boost::json::value(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        return boost::json::value(static_cast<std::int64_t>(v));
    } else if constexpr (IsVector<T>::value) {
        boost::json::array a;
        for (const auto& e : v) {
            a.push_back(Write(e));
        }
        return a;
    } else {
        boost::json::object o;
        using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
        boost::mp11::mp_for_each<Members>([&](auto d) { o[d.name] = Write(v.*d.pointer); });
        return o;
    }
}

// Copies every described public member.
template <class T>
void CopyMembers(const T& from, T& to) {
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    // Each member is copied with its own assignment operator, and whatever is not described in the
    // target keeps its value.
    boost::mp11::mp_for_each<Members>([&](auto d) { to.*d.pointer = from.*d.pointer; });
}

} // namespace kest::recordjson
