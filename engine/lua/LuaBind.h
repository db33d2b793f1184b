#pragma once
// Declarative exposure of C++ functions and classes to Lua. Argument and result types
// are deduced from the C++ signature; each bound function is one C closure whose first
// upvalue holds the callable, so a call costs the conversions and nothing else (no heap
// allocation). C++ exceptions thrown by bound code become Lua errors at the boundary;
// lua_error is raised only after every C++ frame of the call has been unwound.
#include <lua.hpp>

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/lua/LuaApiRegistry.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {

// Documentation of one registered item: a text and, optionally, the parameter names.
struct Doc {
    std::string text;
    std::vector<std::string> params;
    Doc() = default;
    Doc(const char* t) : text(t) {}
    Doc(std::string t, std::vector<std::string> p = {})
        : text(std::move(t)), params(std::move(p)) {}
};

namespace detail {

template <class F, class = void>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (*)(A...)> {};
template <class F>
struct FnTraits<F, std::void_t<decltype(&F::operator())>> : FnTraits<decltype(&F::operator())> {};

template <class Tuple>
struct TailArgs;
template <class S, class... A>
struct TailArgs<std::tuple<S, A...>> {
    using Head = S;
    using Type = std::tuple<A...>;
};

template <class R, class Args>
struct Caller;
template <class R, class... A>
struct Caller<R, std::tuple<A...>> {
    static constexpr int arity = static_cast<int>(sizeof...(A));
    template <class F>
    static int Call(lua_State* L, F& f, int first) {
        return Impl(L, f, first, std::index_sequence_for<A...>{});
    }
    template <class F, std::size_t... I>
    static int Impl(lua_State* L, F& f, int first, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            f(Stack<std::decay_t<A>>::Get(L, first + static_cast<int>(I))...);
            return 0;
        } else {
            return PushResult(L, f(Stack<std::decay_t<A>>::Get(L, first + static_cast<int>(I))...));
        }
    }
};

// The Lua arguments a callable takes when bound as a method (self excluded).
template <class F>
struct MethodArgs {
    using Type = typename TailArgs<typename FnTraits<F>::Args>::Type;
};
template <class F>
requires std::is_member_function_pointer_v<F>
struct MethodArgs<F> {
    using Type = typename FnTraits<F>::Args;
};

template <class F>
int InvokeStatic(lua_State* L, F& f) {
    using Tr = FnTraits<F>;
    return Caller<typename Tr::Result, typename Tr::Args>::Call(L, f, 1);
}

// Methods are member function pointers or callables whose first parameter is the object
// (T*, T& or const T&), which also serves extension methods.
template <class T, class F>
int InvokeMethod(lua_State* L, F& f) {
    T* self = Stack<T*>::Get(L, 1);
    if (self == nullptr) {
        throw LuaTypeError(1, "object is nil or destroyed");
    }
    using R = typename FnTraits<F>::Result;
    using Args = typename MethodArgs<F>::Type;
    if constexpr (std::is_member_function_pointer_v<F>) {
        auto call = [self, &f](auto&&... a) -> decltype(auto) {
            return (self->*f)(std::forward<decltype(a)>(a)...);
        };
        return Caller<R, Args>::Call(L, call, 2);
    } else {
        using S = typename TailArgs<typename FnTraits<F>::Args>::Head;
        auto call = [self, &f](auto&&... a) -> decltype(auto) {
            if constexpr (std::is_pointer_v<std::decay_t<S>>) {
                return f(self, std::forward<decltype(a)>(a)...);
            } else {
                return f(*self, std::forward<decltype(a)>(a)...);
            }
        };
        return Caller<R, Args>::Call(L, call, 2);
    }
}

void PushArgError(lua_State* L, int index, const char* message);

template <class F, class Self>
int Thunk(lua_State* L) {
    int results = 0;
    bool failed = false;
    try {
        F& f = *static_cast<F*>(lua_touserdata(L, lua_upvalueindex(1)));
        if constexpr (std::is_void_v<Self>) {
            results = InvokeStatic(L, f);
        } else {
            results = InvokeMethod<Self>(L, f);
        }
    } catch (const LuaTypeError& e) {
        PushArgError(L, e.index(), e.what());
        failed = true;
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    } catch (...) {
        lua_pushliteral(L, "unknown C++ exception");
        failed = true;
    }
    if (failed) {
        return lua_error(L);
    }
    return results;
}

template <class F>
int DestroyCallable(lua_State* L) {
    static_cast<F*>(lua_touserdata(L, 1))->~F();
    return 0;
}

template <class F>
struct CallableKey {
    static constexpr char key = 0;
};

template <class F>
constexpr bool kIsCFunction = std::is_convertible_v<F, lua_CFunction>;

// Pushes a C closure calling f (Self = void: a plain function; else a method of Self).
// A lua_CFunction is pushed as it is: it handles the stack itself.
template <class Self, class F>
void PushFunction(lua_State* L, F f, std::string_view name) {
    if constexpr (kIsCFunction<F>) {
        (void)name;
        lua_pushcfunction(L, static_cast<lua_CFunction>(f));
    } else {
        void* mem = lua_newuserdatauv(L, sizeof(F), 0);
        new (mem) F(std::move(f));
        if constexpr (!std::is_trivially_destructible_v<F>) {
            if (lua_rawgetp(L, LUA_REGISTRYINDEX, &CallableKey<F>::key) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_createtable(L, 0, 1);
                lua_pushcfunction(L, &DestroyCallable<F>);
                lua_setfield(L, -2, "__gc");
                lua_pushvalue(L, -1);
                lua_rawsetp(L, LUA_REGISTRYINDEX, &CallableKey<F>::key);
            }
            lua_setmetatable(L, -2);
        }
        lua_pushlstring(L, name.data(), name.size());
        lua_pushcclosure(L, &Thunk<F, Self>, 2);
    }
}

// Pushes a closure choosing among the n closures below it by argument count: an exact
// match, else the overload with the fewest extra (nil) parameters. Pops the n closures.
void PushOverloadSet(lua_State* L, const std::vector<int>& arities, std::string_view name);

template <class T>
std::string TypeOf() {
    return Stack<std::decay_t<T>>::LuaType();
}

template <class Args>
struct ParamList;
template <class... A>
struct ParamList<std::tuple<A...>> {
    static std::vector<LuaApiParam> Make(const Doc& doc) {
        std::vector<LuaApiParam> out;
        std::size_t i = 0;
        ((out.push_back(LuaApiParam{
              i < doc.params.size() ? doc.params[i] : "arg" + std::to_string(i + 1), &TypeOf<A>}),
          ++i),
         ...);
        return out;
    }
};

template <class R>
struct ResultList {
    static std::vector<LuaTypeFn> Make() { return {&TypeOf<R>}; }
};
template <>
struct ResultList<void> {
    static std::vector<LuaTypeFn> Make() { return {}; }
};
template <class... Ts>
struct ResultList<std::tuple<Ts...>> {
    static std::vector<LuaTypeFn> Make() { return {&TypeOf<Ts>...}; }
};

template <class Args, class R>
LuaApiSignature SignatureOf(const Doc& doc) {
    return LuaApiSignature{ParamList<Args>::Make(doc), ResultList<std::decay_t<R>>::Make()};
}

// Creates or reuses the metatable of cls in L and its member tables; leaves the class
// table (statics), methods, getters and setters tables on the stack, in that order.
void OpenClassTables(lua_State* L, const ClassInfo* cls, const ClassInfo* base,
                     std::string_view name);
// Leaves the table at the dotted global path on the stack, creating it when missing.
void OpenGlobalTable(lua_State* L, std::string_view path);
// Sets the value on top at the dotted global path (pops it).
void SetGlobalPath(lua_State* L, std::string_view path);

} // namespace detail

template <class T>
class ClassBuilder {
public:
    ClassBuilder(lua_State* L, LuaApiClass& api, LuaTable statics, LuaTable methods,
                 LuaTable getters, LuaTable setters)
        : L_(L), api_(api), statics_(std::move(statics)), methods_(std::move(methods)),
          getters_(std::move(getters)), setters_(std::move(setters)) {}

    // A function in the class table: Class.name(...).
    template <class F>
    ClassBuilder& Static(std::string_view name, F f, Doc doc = {}) {
        detail::PushFunction<void>(L_, f, Qualified(name));
        Store(statics_, name);
        auto& member = AddMember(name, LuaApiMemberKind::Static, doc.text);
        if constexpr (!detail::kIsCFunction<F>) {
            using Tr = detail::FnTraits<F>;
            member.overloads.push_back(
                detail::SignatureOf<typename Tr::Args, typename Tr::Result>(doc));
        }
        return *this;
    }

    // Static functions under one name, chosen by argument count.
    template <class... F>
    ClassBuilder& Overloads(std::string_view name, F... fs) {
        auto& member = AddMember(name, LuaApiMemberKind::Static, {});
        std::vector<int> arities;
        (PushOverload<F>(std::move(fs), name, arities, member), ...);
        detail::PushOverloadSet(L_, arities, Qualified(name));
        Store(statics_, name);
        return *this;
    }

    // obj:name(...): a member function pointer, or a callable taking the object first.
    template <class F>
    ClassBuilder& Method(std::string_view name, F f, Doc doc = {}) {
        detail::PushFunction<T>(L_, std::move(f), Qualified(name));
        Store(methods_, name);
        AddMember(name, LuaApiMemberKind::Method, doc.text)
            .overloads.push_back(detail::SignatureOf<typename detail::MethodArgs<F>::Type,
                                                     typename detail::FnTraits<F>::Result>(doc));
        return *this;
    }

    template <class... F>
    ClassBuilder& MethodOverloads(std::string_view name, F... fs) {
        auto& member = AddMember(name, LuaApiMemberKind::Method, {});
        std::vector<int> arities;
        (PushMethodOverload<F>(std::move(fs), name, arities, member), ...);
        detail::PushOverloadSet(L_, arities, Qualified(name));
        Store(methods_, name);
        return *this;
    }

    // obj.name read and (unless M is const or readOnly) written.
    template <class M, class C>
    ClassBuilder& Field(std::string_view name, M C::*field, Doc doc = {}, bool readOnly = false) {
        auto getter = [field](T& self) -> const M& { return self.*field; };
        detail::PushFunction<T>(L_, getter, Qualified(name));
        Store(getters_, name);
        bool writable = !readOnly && !std::is_const_v<M>;
        if constexpr (!std::is_const_v<M>) {
            if (writable) {
                auto setter = [field](T& self, const M& value) { self.*field = value; };
                detail::PushFunction<T>(L_, setter, Qualified(name));
                Store(setters_, name);
            }
        }
        auto& member = AddMember(name, LuaApiMemberKind::Field, doc.text);
        member.type = &detail::TypeOf<M>;
        member.writable = writable;
        return *this;
    }

    // obj.name through a getter and a setter (member functions or callables taking the
    // object first).
    template <class G, class S>
    requires(!std::is_convertible_v<S, Doc>) ClassBuilder& Property(std::string_view name, G get,
                                                                    S set, Doc doc = {}) {
        AddGetter(name, std::move(get), doc);
        detail::PushFunction<T>(L_, std::move(set), Qualified(name));
        Store(setters_, name);
        AddMemberByName(name).writable = true;
        return *this;
    }

    template <class G>
    ClassBuilder& Property(std::string_view name, G get, Doc doc = {}) {
        AddGetter(name, std::move(get), doc);
        return *this;
    }

    // A value in the class table.
    template <class V>
    ClassBuilder& Constant(std::string_view name, const V& value, Doc doc = {}) {
        Stack<std::decay_t<V>>::Push(L_, value);
        Store(statics_, name);
        auto& member = AddMember(name, LuaApiMemberKind::Constant, doc.text);
        member.type = &detail::TypeOf<V>;
        if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) {
            if constexpr (std::is_same_v<V, bool>) {
                member.value = value ? "true" : "false";
            } else {
                member.value = std::to_string(value);
            }
        } else if constexpr (std::is_convertible_v<V, std::string_view>) {
            member.value = "\"" + std::string(std::string_view(value)) + "\"";
        }
        return *this;
    }

    const LuaTable& statics() const { return statics_; }

private:
    std::string Qualified(std::string_view name) const {
        return api_.name + "." + std::string(name);
    }

    // Pops the value on top into table[name].
    void Store(const LuaTable& table, std::string_view name) {
        table.Push(L_);
        lua_insert(L_, -2);
        lua_pushlstring(L_, name.data(), name.size());
        lua_insert(L_, -2);
        lua_rawset(L_, -3);
        lua_pop(L_, 1);
    }

    LuaApiMember& AddMember(std::string_view name, LuaApiMemberKind kind, std::string doc) {
        for (auto& m : api_.members) {
            if (m.name == name) {
                m = LuaApiMember{};
                m.name = std::string(name);
                m.kind = kind;
                m.doc = std::move(doc);
                return m;
            }
        }
        api_.members.push_back(LuaApiMember{});
        auto& m = api_.members.back();
        m.name = std::string(name);
        m.kind = kind;
        m.doc = std::move(doc);
        return m;
    }

    LuaApiMember& AddMemberByName(std::string_view name) {
        for (auto& m : api_.members) {
            if (m.name == name) {
                return m;
            }
        }
        return AddMember(name, LuaApiMemberKind::Property, {});
    }

    template <class G>
    void AddGetter(std::string_view name, G get, const Doc& doc) {
        detail::PushFunction<T>(L_, std::move(get), Qualified(name));
        Store(getters_, name);
        auto& member = AddMember(name, LuaApiMemberKind::Property, doc.text);
        member.type = &detail::TypeOf<typename detail::FnTraits<G>::Result>;
    }

    template <class F>
    void PushOverload(F f, std::string_view name, std::vector<int>& arities, LuaApiMember& member) {
        using Tr = detail::FnTraits<F>;
        detail::PushFunction<void>(L_, std::move(f), Qualified(name));
        arities.push_back(static_cast<int>(std::tuple_size_v<typename Tr::Args>));
        member.overloads.push_back(
            detail::SignatureOf<typename Tr::Args, typename Tr::Result>(Doc{}));
    }

    template <class F>
    void PushMethodOverload(F f, std::string_view name, std::vector<int>& arities,
                            LuaApiMember& member) {
        using Args = typename detail::MethodArgs<F>::Type;
        detail::PushFunction<T>(L_, std::move(f), Qualified(name));
        arities.push_back(static_cast<int>(std::tuple_size_v<Args>) + 1);
        member.overloads.push_back(
            detail::SignatureOf<Args, typename detail::FnTraits<F>::Result>(Doc{}));
    }

    lua_State* L_;
    LuaApiClass& api_;
    LuaTable statics_;
    LuaTable methods_;
    LuaTable getters_;
    LuaTable setters_;
};

} // namespace engine::lua
