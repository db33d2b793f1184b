/*
 * Maps each supported C++ type to a Stack specialization chosen at compile time, with containers
 * and optionals delegating to the Stack of their element. Class values go through ObjectBox
 * userdata: PushObject or a Stack::Push fills a box, and GetObject checks its class and liveness
 * before handing out a pointer. ClassOf supplies the identity that ties a C++ type to its
 * metatable, so a class must be registered in a state before its boxes can be made there.
 * Mismatches are thrown as LuaTypeError.
 */
#pragma once
// Conversions between C++ values and the Lua stack: Stack<T>::Push / Stack<T>::Get, and
// Stack<T>::LuaType() for the generated docs. Engine objects and registered classes travel
// as userdata boxes carrying the class's metatable; a destroyed engine::Object reads back
// as nullptr.
#include <lua.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/LuaRef.h"

namespace engine::lua {

// A Lua value of the wrong type for a C++ parameter or result; inside a bound function it
// becomes the Lua error "bad argument #n to 'name' (...)".
class LuaTypeError : public LuaException {
public:
    LuaTypeError(int index, const std::string& message) : LuaException(message), index_(index) {}
    int index() const { return index_; }

private:
    // The index as passed to the failing Get, so it can be relative: a bad vector element reports
    // -1.
    int index_;
};

// Per C++ type: the Lua-side name and place in the class hierarchy. Also names enums.
struct ClassInfo {
    // May be empty; ClassTypeName then supplies the caller's fallback word.
    std::string name;
    const ClassInfo* base = nullptr;
    // Turns a pointer to this class into a pointer to base. CastTo stops climbing where it is
    // null.
    void* (*toBase)(void*) = nullptr;
};

// There is one instance per type, and its address is the class identity: it keys the metatable in
// the registry and is compared in GetObject. Callers strip const first, since ClassOf<const T>
// would be a different instance.
template <class T>
ClassInfo& ClassOf() {
    static ClassInfo info;
    return info;
}

// The memory of a userdata. An engine object sets object and is not kept alive by the box; a copy
// or shared value sets owner, which does keep it alive. With neither set, ptr is a plain pointer
// whose target must outlive its use from Lua. ptr must always match cls, because it is cast back
// from void* without a further check.
struct ObjectBox {
    static constexpr std::uint64_t kMagic = 0x4b4553544f424a31ull;
    std::uint64_t magic = kMagic;
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;         // points to an object of class cls
    std::shared_ptr<void> owner; // copies and shared non-engine objects
    Object* object = nullptr;    // engine objects only
    std::weak_ptr<Object> weak;  // engine objects owned by shared_ptr
    // Separates an object that never had a shared owner from one whose owner is gone, since
    // weak.expired() is true for both.
    bool weakSet = false;

    bool Alive() const {
        if (object == nullptr) {
            return ptr != nullptr;
        }
        // Must come before the IsDestroyed call: once the weak reference has expired, object no
        // longer points to a live object.
        if (weakSet && weak.expired()) {
            return false;
        }
        return !object->IsDestroyed();
    }
};

namespace detail {

[[noreturn]] void TypeError(lua_State* L, int idx, std::string_view expected);
// The box at idx, or nullptr when the value is not one of ours.
ObjectBox* ToBox(lua_State* L, int idx);
// The box's object as a pointer of class target, or nullptr when unrelated.
void* CastTo(const ObjectBox* box, const ClassInfo* target);
// Pushes a new box with the metatable of cls (or of fallback when cls has none in this
// state); throws LuaException when neither class is registered in this state.
ObjectBox* NewBox(lua_State* L, const ClassInfo* cls, const ClassInfo* fallback = nullptr);
// Keyed by the exact C++ type; registering a type again replaces its entry.
void RegisterDynamicType(std::type_index type, const ClassInfo* info);
const ClassInfo* FindDynamicType(std::type_index type);
std::string ClassTypeName(const ClassInfo& info, const char* fallback);

// Boxes p under its most derived registered class, so a Base* to a Derived object shows Derived's
// members in Lua. Derived needs an entry in the dynamic type map and a metatable in this state;
// otherwise the box uses T's own class. Null and destroyed objects become nil.
template <class T>
void PushObject(lua_State* L, T* p) {
    using U = std::remove_cv_t<T>;
    if (p == nullptr) {
        lua_pushnil(L);
        return;
    }
    if constexpr (std::is_base_of_v<Object, U>) {
        if (p->IsDestroyed()) {
            lua_pushnil(L);
            return;
        }
    }
    const ClassInfo* cls = &ClassOf<U>();
    void* ptr = const_cast<U*>(p);
    if constexpr (std::is_polymorphic_v<U>) {
        const ClassInfo* dyn = FindDynamicType(typeid(*p));
        if (dyn != nullptr && dyn != cls) {
            ObjectBox* box = NewBox(L, dyn, cls);
            if (box->cls == dyn) {
                // The void cast yields the start of the complete object, which is what the derived
                // class's ptr must hold. With multiple inheritance it can differ from p.
                box->ptr = const_cast<void*>(dynamic_cast<const void*>(p));
            } else {
                box->ptr = ptr;
            }
            cls = nullptr;
            if constexpr (std::is_base_of_v<Object, U>) {
                box->object = const_cast<U*>(p);
                // Gives an empty weak pointer when no shared_ptr owns the object, and weakSet then
                // stays false.
                box->weak = box->object->weak_from_this();
                box->weakSet = !box->weak.expired();
            }
            return;
        }
    }
    ObjectBox* box = NewBox(L, cls);
    box->ptr = ptr;
    if constexpr (std::is_base_of_v<Object, U>) {
        box->object = const_cast<U*>(p);
        box->weak = box->object->weak_from_this();
        box->weakSet = !box->weak.expired();
    }
}

// Returns nullptr for nil, a missing argument or a dead object, and throws for a value of the
// wrong type. Callers can therefore treat null as "no object" without checking types themselves.
template <class T>
T* GetObject(lua_State* L, int idx) {
    using U = std::remove_cv_t<T>;
    int type = lua_type(L, idx);
    if (type == LUA_TNIL || type == LUA_TNONE) {
        return nullptr;
    }
    if constexpr (std::is_base_of_v<Object, U>) {
        // Engine objects may also be passed by instance id; 0 is no object.
        if (type == LUA_TNUMBER) {
            int isnum = 0;
            // Floats with an integral value convert, so 3.0 finds id 3 while 3.5 is a type error.
            lua_Integer id = lua_tointegerx(L, idx, &isnum);
            if (!isnum) {
                TypeError(L, idx, ClassTypeName(ClassOf<U>(), "object"));
            }
            return Object::Find<U>(static_cast<int>(id)).get();
        }
    }
    ObjectBox* box = ToBox(L, idx);
    if (box == nullptr) {
        TypeError(L, idx, ClassTypeName(ClassOf<U>(), "object"));
    }
    // With identical classes ptr already has the right type, so no cast along the bases is needed.
    if (box->cls == &ClassOf<U>()) {
        return box->Alive() ? static_cast<U*>(box->ptr) : nullptr;
    }
    if constexpr (std::is_base_of_v<Object, U>) {
        if (box->object != nullptr) {
            // Liveness is tested first because dynamic_cast reads the object itself. The cast goes
            // by the real C++ type, so it also succeeds where the registered base chain has no
            // link to U.
            if (!box->Alive()) {
                return nullptr;
            }
            if (U* p = dynamic_cast<U*>(box->object)) {
                return p;
            }
            TypeError(L, idx, ClassTypeName(ClassOf<U>(), "object"));
        }
    }
    // Non-engine classes have only the chain of registered bases to go by; a class outside it is a
    // type error.
    void* p = CastTo(box, &ClassOf<U>());
    if (p == nullptr) {
        TypeError(L, idx, ClassTypeName(ClassOf<U>(), "object"));
    }
    return box->Alive() ? static_cast<U*>(p) : nullptr;
}

} // namespace detail

// Registered classes by value: pushed as a copy, read back as a reference into the box.
template <class T, class Enable = void>
struct Stack {
    // Any non-class type that has no specialization below stops here at compile time.
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static void Push(lua_State* L, const T& value) {
        // The box shares ownership of the copy, so changes made from Lua affect the copy and not
        // the caller's value.
        auto copy = std::make_shared<T>(value);
        ObjectBox* box = detail::NewBox(L, &ClassOf<T>());
        box->ptr = copy.get();
        box->owner = std::move(copy);
    }
    static T& Get(lua_State* L, int idx) {
        T* p = detail::GetObject<T>(L, idx);
        // A reference cannot express "no object", so nil is an error here, unlike in the pointer
        // conversion.
        if (p == nullptr) {
            detail::TypeError(L, idx, detail::ClassTypeName(ClassOf<T>(), "object"));
        }
        return *p;
    }
    static std::string LuaType() { return detail::ClassTypeName(ClassOf<T>(), "userdata"); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Push(lua_State* L, T value) { lua_pushinteger(L, static_cast<lua_Integer>(value)); }
    static T Get(lua_State* L, int idx) {
        int isnum = 0;
        // Lua's own conversion rules apply: 3.0 and the string "10" are accepted, 2.5 is not.
        lua_Integer v = lua_tointegerx(L, idx, &isnum);
        if (!isnum) {
            detail::TypeError(L, idx, "integer");
        }
        // Rejects values the cast would change: for uint8_t both -1 and 256 fail, while 255
        // passes. A signed type as wide as lua_Integer needs no check, and an unsigned one of that
        // width only has to refuse negatives.
        if constexpr (sizeof(T) < sizeof(lua_Integer) || std::is_unsigned_v<T>) {
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0 || (sizeof(T) < sizeof(lua_Integer) &&
                              static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())) {
                    detail::TypeError(L, idx, "integer in range");
                }
            } else if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
                       v > static_cast<lua_Integer>(std::numeric_limits<T>::max())) {
                detail::TypeError(L, idx, "integer in range");
            }
        }
        return static_cast<T>(v);
    }
    static std::string LuaType() { return "integer"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Push(lua_State* L, T value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
    static T Get(lua_State* L, int idx) {
        int isnum = 0;
        // Numeric strings are accepted too. For float the result is then narrowed from lua_Number,
        // so digits can be lost without an error.
        lua_Number v = lua_tonumberx(L, idx, &isnum);
        if (!isnum) {
            detail::TypeError(L, idx, "number");
        }
        return static_cast<T>(v);
    }
    static std::string LuaType() { return "number"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static void Push(lua_State* L, T value) { Stack<U>::Push(L, static_cast<U>(value)); }
    // Only the range of the underlying type is checked, so a number that matches no enumerator
    // still comes through.
    static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
    static std::string LuaType() { return detail::ClassTypeName(ClassOf<T>(), "integer"); }
};

template <>
struct Stack<bool> {
    static void Push(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
    // Follows Lua truthiness and never raises: nil, false and a missing argument give false, while
    // 0 and "" give true.
    static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
    static std::string LuaType() { return "boolean"; }
};

template <>
struct Stack<std::string_view> {
    static void Push(lua_State* L, std::string_view value) {
        lua_pushlstring(L, value.data(), value.size());
    }
    // Valid while the Lua string stays on the stack (for the duration of a bound call).
    static std::string_view Get(lua_State* L, int idx) {
        int type = lua_type(L, idx);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            detail::TypeError(L, idx, "string");
        }
        std::size_t len = 0;
        // A number is converted to a string in its own stack slot, so the slot's type changes. The
        // type check above keeps the result from being null.
        const char* s = lua_tolstring(L, idx, &len);
        return {s, len};
    }
    static std::string LuaType() { return "string"; }
};

template <>
struct Stack<std::string> {
    static void Push(lua_State* L, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
    }
    static std::string Get(lua_State* L, int idx) {
        return std::string(Stack<std::string_view>::Get(L, idx));
    }
    static std::string LuaType() { return "string"; }
};

template <>
struct Stack<const char*> {
    static void Push(lua_State* L, const char* value) {
        if (value == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, value);
        }
    }
    // The text ends at a zero byte because Lua strings are zero-terminated, but an embedded zero
    // hides what follows. Nil raises here, although Push writes a null pointer as nil.
    static const char* Get(lua_State* L, int idx) {
        return Stack<std::string_view>::Get(L, idx).data();
    }
    static std::string LuaType() { return "string"; }
};

template <>
struct Stack<char*> {
    static void Push(lua_State* L, const char* value) { Stack<const char*>::Push(L, value); }
    static std::string LuaType() { return "string"; }
};

template <std::size_t N>
struct Stack<char[N]> {
    // Copies up to the first zero byte, so a partly filled buffer pushes only its text, and the
    // array must contain a zero.
    static void Push(lua_State* L, const char (&value)[N]) { lua_pushstring(L, value); }
    static std::string LuaType() { return "string"; }
};

template <>
struct Stack<std::nullptr_t> {
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
    static std::nullptr_t Get(lua_State*, int) { return nullptr; }
    static std::string LuaType() { return "nil"; }
};

template <>
struct Stack<lua_CFunction> {
    static void Push(lua_State* L, lua_CFunction f) { lua_pushcfunction(L, f); }
    static lua_CFunction Get(lua_State* L, int idx) {
        // Null for functions written in Lua, which are therefore refused as well.
        lua_CFunction f = lua_tocfunction(L, idx);
        if (f == nullptr) {
            detail::TypeError(L, idx, "C function");
        }
        return f;
    }
    static std::string LuaType() { return "function"; }
};

template <class T>
struct Stack<std::optional<T>> {
    static void Push(lua_State* L, const std::optional<T>& value) {
        if (value) {
            Stack<T>::Push(L, *value);
        } else {
            lua_pushnil(L);
        }
    }
    // Tests for nil before T's own conversion runs, so optional<bool> can tell a missing argument
    // from false. A present value of the wrong type still raises.
    static std::optional<T> Get(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) {
            return std::nullopt;
        }
        return Stack<T>::Get(L, idx);
    }
    static std::string LuaType() { return Stack<T>::LuaType() + "?"; }
};

// Byte arrays travel as Lua strings.
template <>
struct Stack<std::vector<std::uint8_t>> {
    static void Push(lua_State* L, const std::vector<std::uint8_t>& value) {
        lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
    }
    static std::vector<std::uint8_t> Get(lua_State* L, int idx) {
        // Stricter than the text conversion: a number is refused instead of being turned into its
        // digits.
        if (lua_type(L, idx) != LUA_TSTRING) {
            detail::TypeError(L, idx, "string");
        }
        std::size_t len = 0;
        const auto* s = reinterpret_cast<const std::uint8_t*>(lua_tolstring(L, idx, &len));
        return std::vector<std::uint8_t>(s, s + len);
    }
    static std::string LuaType() { return "string"; }
};

template <class T>
struct Stack<std::vector<T>> {
    static void Push(lua_State* L, const std::vector<T>& value) {
        lua_createtable(L, static_cast<int>(value.size()), 0);
        lua_Integer i = 0;
        for (const auto& item : value) {
            Stack<T>::Push(L, item);
            lua_rawseti(L, -2, ++i);
        }
    }
    static std::vector<T> Get(lua_State* L, int idx) {
        // Pushing elements would shift what a negative index refers to, so it is made absolute
        // first.
        idx = lua_absindex(L, idx);
        if (!lua_istable(L, idx)) {
            detail::TypeError(L, idx, "table");
        }
        // Length and elements are read raw, so __len and __index are ignored.
        auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(n));
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            // A bad element throws while it is still on the stack, so whoever catches the error
            // has to restore the top.
            out.push_back(Stack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static std::string LuaType() { return Stack<T>::LuaType() + "[]"; }
};

template <>
struct Stack<LuaTable> {
    static void Push(lua_State* L, const LuaTable& value) { value.Push(L); }
    static LuaTable Get(lua_State* L, int idx) {
        int type = lua_type(L, idx);
        if (type == LUA_TNIL || type == LUA_TNONE) {
            // Nil gives an empty handle instead of an error, so bound code has to test the handle
            // before using it.
            return {};
        }
        if (type != LUA_TTABLE) {
            detail::TypeError(L, idx, "table");
        }
        return LuaTable(L, idx);
    }
    static std::string LuaType() { return "table"; }
};

template <>
struct Stack<LuaFunction> {
    static void Push(lua_State* L, const LuaFunction& value) { value.Push(L); }
    static LuaFunction Get(lua_State* L, int idx) {
        int type = lua_type(L, idx);
        if (type == LUA_TNIL || type == LUA_TNONE) {
            return {};
        }
        // Only real functions pass; a table with a __call metamethod is refused.
        if (type != LUA_TFUNCTION) {
            detail::TypeError(L, idx, "function");
        }
        return LuaFunction(L, idx);
    }
    static std::string LuaType() { return "function"; }
};

template <class T>
struct Stack<T*> {
    using U = std::remove_cv_t<T>;
    static void Push(lua_State* L, T* value) { detail::PushObject(L, value); }
    // Can be null for nil or a destroyed object, which the "?" in LuaType tells script authors.
    static T* Get(lua_State* L, int idx) { return detail::GetObject<U>(L, idx); }
    static std::string LuaType() { return detail::ClassTypeName(ClassOf<U>(), "userdata") + "?"; }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    using U = std::remove_cv_t<T>;
    static void Push(lua_State* L, const std::shared_ptr<T>& value) {
        if constexpr (std::is_base_of_v<Object, U>) {
            // The box keeps only a weak reference, so holding the value in Lua does not prolong an
            // engine object's life.
            detail::PushObject(L, value.get());
        } else {
            if (!value) {
                lua_pushnil(L);
                return;
            }
            ObjectBox* box = detail::NewBox(L, &ClassOf<U>());
            box->ptr = const_cast<U*>(value.get());
            // Shares ownership with the host: the object lives at least as long as the box.
            box->owner = std::const_pointer_cast<U>(value);
        }
    }
    static std::shared_ptr<T> Get(lua_State* L, int idx) {
        U* p = detail::GetObject<U>(L, idx);
        if (p == nullptr) {
            return nullptr;
        }
        if constexpr (std::is_base_of_v<Object, U>) {
            // The aliasing constructor shares the object's owner but points at p. For an object no
            // shared_ptr owns, the result is non-null yet owns nothing.
            return std::shared_ptr<T>(p->weak_from_this().lock(), p);
        } else {
            // The value is known to be a box, since for non-engine types GetObject gets a non-null
            // pointer from nowhere else.
            ObjectBox* box = detail::ToBox(L, idx);
            return std::shared_ptr<T>(box->owner, p);
        }
    }
    static std::string LuaType() { return Stack<U*>::LuaType(); }
};

// Pushes a result; a std::tuple pushes each element. Returns the number of values.
template <class T>
struct ResultCount {
    // A vector also counts as one, because it is pushed as a single table.
    static constexpr int value = 1;
};
template <>
struct ResultCount<void> {
    static constexpr int value = 0;
};
template <class... Ts>
struct ResultCount<std::tuple<Ts...>> {
    static constexpr int value = sizeof...(Ts);
};

template <class T>
int PushResult(lua_State* L, T&& value) {
    using D = std::decay_t<T>;
    if constexpr (ResultCount<D>::value != 1 || std::is_same_v<D, std::tuple<>>) {
        // The fold runs left to right, so for tuple<int, bool> the int is pushed first and lies
        // below the bool, and 2 is returned.
        std::apply(
            [L](const auto&... items) {
                (Stack<std::decay_t<decltype(items)>>::Push(L, items), ...);
            },
            value);
        return ResultCount<D>::value;
    } else {
        Stack<D>::Push(L, value);
        return 1;
    }
}

// Reads a result of type T starting at idx (several slots for a tuple).
template <class T>
struct ResultReader {
    static T Read(lua_State* L, int idx) { return Stack<T>::Get(L, idx); }
};
template <class... Ts>
struct ResultReader<std::tuple<Ts...>> {
    static std::tuple<Ts...> Read(lua_State* L, int idx) {
        return ReadAll(L, idx, std::index_sequence_for<Ts...>{});
    }
    template <std::size_t... I>
    static std::tuple<Ts...> ReadAll(lua_State* L, int idx, std::index_sequence<I...>) {
        return std::tuple<Ts...>(Stack<Ts>::Get(L, idx + static_cast<int>(I))...);
    }
};

} // namespace engine::lua
