#pragma once
// The typed variables of a VarBank. Every kind accepts every setter and answers every
// getter, converting by fixed rules, so a reader may ask for another kind than was
// stored. Variables are pooled per kind (VarTool) and returned by Destroy().
//
// Value types at the boundary:
//  - text: std::string (no "absent" text; absent and empty convert alike);
//  - byte arrays: VarBytes, a shared array or null (shared unless copied on purpose);
//  - objects: VarObject (std::any). Numbers and bools are held under their exact C++
//    type (bool, uint8_t, int16_t, int32_t, int64_t, float, double), text as std::string,
//    arrays as VarBytes, engine objects as VarEngineObject. Opaque values such as script
//    values are held as std::shared_ptr<VarObjectValue>, whose ToString gives their text;
//  - engine objects: VarEngineObject, a weak engine reference that tests as none once the
//    object is destroyed;
//  - callbacks: VarDelegate.
// Main-thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Object.h"

namespace kest {

class VarBank;
using VarBankPtr = std::shared_ptr<VarBank>;

using VarBytes = std::shared_ptr<std::vector<std::uint8_t>>;
using VarObject = std::any;
using VarEngineObject = engine::Ref<engine::Object>;
using VarDelegate = std::function<void(const VarBankPtr&)>;

struct VarVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const VarVector3&) const = default;
};

// Base for opaque values carried in an object variable (script values and the like).
class VarObjectValue {
public:
    virtual ~VarObjectValue() = default;
    virtual std::string ToString() const = 0;
};

// Strict reads of an object variable: a value of another type than asked for.
class InvalidCastException : public std::runtime_error {
public:
    explicit InvalidCastException(const std::string& what) : std::runtime_error(what) {}
};
// Strict reads of an object variable: a number asked of an empty variable.
class NullReferenceException : public std::runtime_error {
public:
    explicit NullReferenceException(const std::string& what) : std::runtime_error(what) {}
};

struct VarType {
    static constexpr std::uint8_t None = 0;
    static constexpr std::uint8_t Bool = 1;
    static constexpr std::uint8_t Int = 2;
    static constexpr std::uint8_t Int64 = 3;
    static constexpr std::uint8_t Float = 4;
    static constexpr std::uint8_t Double = 5;
    static constexpr std::uint8_t String = 6;
    static constexpr std::uint8_t UnitID = 8;
    static constexpr std::uint8_t Objects = 9;
    static constexpr std::uint8_t Bytes = 10;
    static constexpr std::uint8_t Byte = 11;
    static constexpr std::uint8_t Short = 12;
    static constexpr std::uint8_t UnitObject = 13;
    static constexpr std::uint8_t Event = 14;
    static constexpr std::uint8_t Vector3 = 15;
    static constexpr std::uint8_t Delegate = 16;
};

// Conversion helpers shared by the kinds.
namespace varconv {
// Whole text (blanks around allowed, optional sign) as a decimal integer in [lo, hi].
bool ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& out);
bool ParseDouble(std::string_view text, double& out);
bool ParseFloat(std::string_view text, float& out);
// "true"/"false" in any letter case, blanks around allowed.
bool ParseBool(std::string_view text, bool& out);
std::string Text(std::int64_t value);
std::string Text(float value);
std::string Text(double value);
std::string Text(const VarObject& value);
std::string Text(const engine::Object& value);
// Truncation toward zero, saturated to [lo, hi]; NaN gives 0.
std::int64_t Truncate(double value, std::int64_t lo, std::int64_t hi);
float ToFloat(double value);
bool Alive(const VarEngineObject& obj);

template <class TInt>
TInt Integer(std::string_view text) {
    std::int64_t v = 0;
    if (!ParseInteger(text, std::numeric_limits<TInt>::min(), std::numeric_limits<TInt>::max(),
                      v)) {
        return 0;
    }
    return static_cast<TInt>(v);
}
template <class TInt>
TInt Truncated(double value) {
    return static_cast<TInt>(
        Truncate(value, std::numeric_limits<TInt>::min(), std::numeric_limits<TInt>::max()));
}
} // namespace varconv

// A first-in-first-out pool of at most miMaxVarStores + 1 objects, kept in a fixed ring
// so that recycling allocates nothing. The ring wraps by comparison: a modulo by the
// run-time capacity costs an integer division on every take and return.
template <class T>
class VarTool {
public:
    explicit VarTool(int32_t maxVarStores = 20)
        : miMaxVarStores(maxVarStores), mVarsList(static_cast<size_t>(maxVarStores) + 1),
          capacity_(mVarsList.size()) {}

    std::shared_ptr<T> CreateVar() {
        if (count_ == 0) {
            return std::make_shared<T>();
        }
        std::shared_ptr<T> var = std::move(mVarsList[head_]);
        Advance(head_);
        --count_;
        return var;
    }

    // No check for a second return of the same object: return once, then stop using it.
    void CollectVar(std::shared_ptr<T> var) {
        if (!var) {
            return;
        }
        if (count_ > static_cast<size_t>(miMaxVarStores)) {
            mVarsList[head_].reset();
            Advance(head_);
            --count_;
        }
        size_t tail = head_ + count_;
        if (tail >= capacity_) {
            tail -= capacity_;
        }
        mVarsList[tail] = std::move(var);
        ++count_;
    }

    int32_t Count() const { return static_cast<int32_t>(count_); }

    void Clear() {
        for (auto& v : mVarsList) {
            v.reset();
        }
        head_ = 0;
        count_ = 0;
    }

    const int32_t miMaxVarStores;

private:
    void Advance(size_t& index) const {
        if (++index == capacity_) {
            index = 0;
        }
    }

    std::vector<std::shared_ptr<T>> mVarsList;
    size_t capacity_;
    size_t head_ = 0;
    size_t count_ = 0;
};

class IVar;
using IVarPtr = std::shared_ptr<IVar>;

class IVar : public std::enable_shared_from_this<IVar> {
public:
    virtual ~IVar() = default;

    virtual std::uint8_t GetVarType() const { return VarType::None; }
    // Resets the value and returns the variable to its pool.
    virtual void Destroy() {}
    virtual void SetBool(bool) {}
    virtual void SetByte(std::uint8_t) {}
    virtual void SetShort(std::int16_t) {}
    virtual void SetInt(std::int32_t) {}
    virtual void SetInt64(std::int64_t) {}
    virtual void SetFloat(float) {}
    virtual void SetDouble(double) {}
    virtual void SetString(std::string_view) {}
    virtual void SetBytes(const VarBytes&, bool /*bdump*/, int32_t /*start*/, int32_t /*count*/) {}
    virtual void SetObject(const VarObject&) {}
    virtual void SetUObject(const VarEngineObject&) {}
    virtual void SetVector3(const VarVector3&) {}
    virtual void SetDelegate(const VarDelegate&) {}
    virtual bool GetBool() const { return false; }
    virtual std::uint8_t GetByte() const { return 0; }
    virtual std::int16_t GetShort() const { return 0; }
    virtual std::int32_t GetInt() const { return 0; }
    virtual std::int64_t GetInt64() const { return 0; }
    virtual float GetFloat() const { return 0.0f; }
    virtual double GetDouble() const { return 0.0; }
    virtual std::string GetString() const { return std::string(); }
    virtual VarBytes GetBytes() const { return nullptr; }
    virtual VarObject GetObject() const { return VarObject(); }
    virtual VarEngineObject GetUObject() const { return VarEngineObject(); }
    virtual VarVector3 GetVector3() const { return VarVector3(); }
    virtual VarDelegate GetDelegate() const { return VarDelegate(); }

protected:
    friend class VarBank;

    // Destroy() for a variable that `held` points to, as a bank's list does: that very
    // reference goes to the pool, so no new one is taken from weak_from_this(). Each
    // such reference-count step is an atomic operation, and they dominated a bank's
    // create-fill-destroy round. `held` is empty afterwards.
    virtual void DestroyHeld(IVarPtr& held) {
        Destroy();
        held.reset();
    }

    // Returns this variable to `pool` when it is owned by a shared pointer (a variable
    // made on the stack is only reset).
    template <class Derived>
    void ReturnTo(VarTool<Derived>& pool) {
        if (auto self = weak_from_this().lock()) {
            pool.CollectVar(std::static_pointer_cast<Derived>(std::move(self)));
        }
    }
    template <class Derived>
    static void HandTo(VarTool<Derived>& pool, IVarPtr& held) {
        pool.CollectVar(std::static_pointer_cast<Derived>(std::move(held)));
    }
};

// The pool and factory statics every pooled kind has.
template <class Derived>
class PooledVar {
public:
    static std::shared_ptr<Derived> CreateVar() { return Pool().CreateVar(); }
    static void CollectVar(std::shared_ptr<Derived> var) { Pool().CollectVar(std::move(var)); }
    static VarTool<Derived>& Pool() {
        static VarTool<Derived>* pool = new VarTool<Derived>(20);
        return *pool;
    }
};

// Byte, Short, Int and Int64 kinds.
template <class TValue, std::uint8_t Code, class Derived>
class IntegerVar : public IVar, public PooledVar<Derived> {
public:
    using PooledVar<Derived>::CreateVar;
    static std::shared_ptr<Derived> CreateVar(TValue value) {
        auto var = CreateVar();
        var->mValue = value;
        return var;
    }

    std::uint8_t GetVarType() const override { return Code; }
    void Destroy() override {
        mValue = 0;
        ReturnTo(PooledVar<Derived>::Pool());
    }
    void SetBool(bool v) override { mValue = v ? 1 : 0; }
    void SetByte(std::uint8_t v) override { mValue = static_cast<TValue>(v); }
    void SetShort(std::int16_t v) override { mValue = static_cast<TValue>(v); }
    void SetInt(std::int32_t v) override { mValue = static_cast<TValue>(v); }
    void SetInt64(std::int64_t v) override { mValue = static_cast<TValue>(v); }
    void SetFloat(float v) override { mValue = varconv::Truncated<TValue>(v); }
    void SetDouble(double v) override { mValue = varconv::Truncated<TValue>(v); }
    void SetString(std::string_view v) override { mValue = varconv::Integer<TValue>(v); }
    void SetBytes(const VarBytes& v, bool, int32_t, int32_t) override {
        mValue = (v && !v->empty()) ? 1 : 0;
    }
    void SetObject(const VarObject& v) override { mValue = v.has_value() ? 1 : 0; }
    void SetUObject(const VarEngineObject& v) override { mValue = varconv::Alive(v) ? 1 : 0; }
    bool GetBool() const override { return mValue == 1; }
    std::uint8_t GetByte() const override { return static_cast<std::uint8_t>(mValue); }
    std::int16_t GetShort() const override { return static_cast<std::int16_t>(mValue); }
    std::int32_t GetInt() const override { return static_cast<std::int32_t>(mValue); }
    std::int64_t GetInt64() const override { return static_cast<std::int64_t>(mValue); }
    float GetFloat() const override { return static_cast<float>(mValue); }
    double GetDouble() const override { return static_cast<double>(mValue); }
    std::string GetString() const override {
        return varconv::Text(static_cast<std::int64_t>(mValue));
    }

    TValue mValue = 0;

protected:
    void DestroyHeld(IVarPtr& held) override {
        mValue = 0;
        IVar::HandTo(PooledVar<Derived>::Pool(), held);
    }
};

class ByteVar final : public IntegerVar<std::uint8_t, VarType::Byte, ByteVar> {};
class ShortVar final : public IntegerVar<std::int16_t, VarType::Short, ShortVar> {};
class IntVar final : public IntegerVar<std::int32_t, VarType::Int, IntVar> {};
class Int64Var final : public IntegerVar<std::int64_t, VarType::Int64, Int64Var> {};

// Float and Double kinds.
template <class TValue, std::uint8_t Code, class Derived>
class FloatingVar : public IVar, public PooledVar<Derived> {
public:
    using PooledVar<Derived>::CreateVar;
    static std::shared_ptr<Derived> CreateVar(TValue value) {
        auto var = CreateVar();
        var->mValue = value;
        return var;
    }

    std::uint8_t GetVarType() const override { return Code; }
    void Destroy() override {
        mValue = 0;
        ReturnTo(PooledVar<Derived>::Pool());
    }
    void SetBool(bool v) override { mValue = v ? 1 : 0; }
    void SetByte(std::uint8_t v) override { mValue = static_cast<TValue>(v); }
    void SetShort(std::int16_t v) override { mValue = static_cast<TValue>(v); }
    void SetInt(std::int32_t v) override { mValue = static_cast<TValue>(v); }
    void SetInt64(std::int64_t v) override { mValue = static_cast<TValue>(v); }
    void SetFloat(float v) override { mValue = static_cast<TValue>(v); }
    void SetDouble(double v) override { mValue = Narrow(v); }
    void SetString(std::string_view v) override {
        double d = 0;
        mValue = varconv::ParseDouble(v, d) ? Narrow(d) : 0;
    }
    void SetBytes(const VarBytes& v, bool, int32_t, int32_t) override {
        mValue = (v && !v->empty()) ? 1 : 0;
    }
    void SetObject(const VarObject& v) override { mValue = v.has_value() ? 1 : 0; }
    void SetUObject(const VarEngineObject& v) override { mValue = varconv::Alive(v) ? 1 : 0; }
    // The threshold is the 32-bit float nearest to 1e-5, widened for doubles.
    bool GetBool() const override { return mValue > static_cast<TValue>(0.00001f); }
    std::uint8_t GetByte() const override { return varconv::Truncated<std::uint8_t>(mValue); }
    std::int16_t GetShort() const override { return varconv::Truncated<std::int16_t>(mValue); }
    std::int32_t GetInt() const override { return varconv::Truncated<std::int32_t>(mValue); }
    std::int64_t GetInt64() const override { return varconv::Truncated<std::int64_t>(mValue); }
    float GetFloat() const override { return varconv::ToFloat(mValue); }
    double GetDouble() const override { return static_cast<double>(mValue); }
    std::string GetString() const override { return varconv::Text(mValue); }

    TValue mValue = 0;

protected:
    void DestroyHeld(IVarPtr& held) override {
        mValue = 0;
        IVar::HandTo(PooledVar<Derived>::Pool(), held);
    }

private:
    static TValue Narrow(double v) {
        if constexpr (std::is_same_v<TValue, float>) {
            return varconv::ToFloat(v);
        } else {
            return v;
        }
    }
};

class FloatVar final : public FloatingVar<float, VarType::Float, FloatVar> {};
class DoubleVar final : public FloatingVar<double, VarType::Double, DoubleVar> {};

class BoolVar final : public IVar, public PooledVar<BoolVar> {
public:
    using PooledVar<BoolVar>::CreateVar;
    static std::shared_ptr<BoolVar> CreateVar(bool value);

    std::uint8_t GetVarType() const override { return VarType::Bool; }
    void Destroy() override;
    void SetBool(bool v) override { mValue = v; }
    void SetByte(std::uint8_t v) override { mValue = v == 1; }
    void SetShort(std::int16_t v) override { mValue = v == 1; }
    void SetInt(std::int32_t v) override { mValue = v == 1; }
    void SetInt64(std::int64_t v) override { mValue = v == 1; }
    void SetFloat(float v) override;
    void SetDouble(double v) override;
    void SetString(std::string_view v) override;
    void SetBytes(const VarBytes& v, bool, int32_t, int32_t) override { mValue = v && !v->empty(); }
    void SetObject(const VarObject& v) override { mValue = v.has_value(); }
    void SetUObject(const VarEngineObject& v) override { mValue = varconv::Alive(v); }
    bool GetBool() const override { return mValue; }
    std::uint8_t GetByte() const override { return mValue ? 1 : 0; }
    std::int16_t GetShort() const override { return mValue ? 1 : 0; }
    std::int32_t GetInt() const override { return mValue ? 1 : 0; }
    std::int64_t GetInt64() const override { return mValue ? 1 : 0; }
    float GetFloat() const override { return mValue ? 1.0f : 0.0f; }
    double GetDouble() const override { return mValue ? 1.0 : 0.0; }
    std::string GetString() const override { return mValue ? "true" : "false"; }

    bool mValue = false;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class StringVar final : public IVar, public PooledVar<StringVar> {
public:
    using PooledVar<StringVar>::CreateVar;
    static std::shared_ptr<StringVar> CreateVar(std::string_view value);

    std::uint8_t GetVarType() const override { return VarType::String; }
    void Destroy() override;
    void SetBool(bool v) override { mValue = v ? "true" : "false"; }
    void SetByte(std::uint8_t v) override { mValue = varconv::Text(std::int64_t{v}); }
    void SetShort(std::int16_t v) override { mValue = varconv::Text(std::int64_t{v}); }
    void SetInt(std::int32_t v) override { mValue = varconv::Text(std::int64_t{v}); }
    void SetInt64(std::int64_t v) override { mValue = varconv::Text(v); }
    void SetFloat(float v) override { mValue = varconv::Text(v); }
    void SetDouble(double v) override { mValue = varconv::Text(v); }
    void SetString(std::string_view v) override { mValue.assign(v.data(), v.size()); }
    void SetBytes(const VarBytes& v, bool, int32_t, int32_t) override;
    void SetObject(const VarObject& v) override;
    void SetUObject(const VarEngineObject& v) override;
    // Any non-empty text reads as true, "false" included.
    bool GetBool() const override { return !mValue.empty(); }
    std::uint8_t GetByte() const override { return varconv::Integer<std::uint8_t>(mValue); }
    std::int16_t GetShort() const override { return varconv::Integer<std::int16_t>(mValue); }
    std::int32_t GetInt() const override { return varconv::Integer<std::int32_t>(mValue); }
    std::int64_t GetInt64() const override { return varconv::Integer<std::int64_t>(mValue); }
    float GetFloat() const override;
    double GetDouble() const override;
    std::string GetString() const override { return mValue; }
    VarBytes GetBytes() const override;

    std::string mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class BytesVar final : public IVar, public PooledVar<BytesVar> {
public:
    using PooledVar<BytesVar>::CreateVar;
    // Shares `value` (no copy), as SetBytes with bdump false does.
    static std::shared_ptr<BytesVar> CreateVar(const VarBytes& value);

    std::uint8_t GetVarType() const override { return VarType::Bytes; }
    void Destroy() override;
    void SetBool(bool) override { mValue.reset(); }
    void SetByte(std::uint8_t) override { mValue.reset(); }
    void SetShort(std::int16_t) override { mValue.reset(); }
    void SetInt(std::int32_t) override { mValue.reset(); }
    void SetInt64(std::int64_t) override { mValue.reset(); }
    void SetFloat(float) override { mValue.reset(); }
    void SetDouble(double) override { mValue.reset(); }
    void SetString(std::string_view v) override;
    // bdump true stores a copy of the whole array; false shares the caller's array.
    // start and count are accepted for callers that pass them; they are not used.
    void SetBytes(const VarBytes& v, bool bdump, int32_t start, int32_t count) override;
    void SetObject(const VarObject& v) override;
    void SetUObject(const VarEngineObject&) override { mValue.reset(); }
    bool GetBool() const override { return mValue != nullptr; }
    std::string GetString() const override;
    VarBytes GetBytes() const override { return mValue; }
    VarObject GetObject() const override;

    VarBytes mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class ObjectVar final : public IVar, public PooledVar<ObjectVar> {
public:
    using PooledVar<ObjectVar>::CreateVar;
    static std::shared_ptr<ObjectVar> CreateVar(const VarObject& value);

    std::uint8_t GetVarType() const override { return VarType::Objects; }
    void Destroy() override;
    void SetBool(bool v) override { mValue = v; }
    void SetByte(std::uint8_t v) override { mValue = v; }
    void SetShort(std::int16_t v) override { mValue = v; }
    void SetInt(std::int32_t v) override { mValue = v; }
    void SetInt64(std::int64_t v) override { mValue = v; }
    void SetFloat(float v) override { mValue = v; }
    void SetDouble(double v) override { mValue = v; }
    void SetString(std::string_view v) override { mValue = std::string(v); }
    void SetBytes(const VarBytes& v, bool, int32_t, int32_t) override;
    void SetObject(const VarObject& v) override { mValue = v; }
    void SetUObject(const VarEngineObject& v) override;
    // Strict reads: the held value must be of exactly the asked type
    // (InvalidCastException); a number asked of an empty variable raises
    // NullReferenceException; text, arrays and engine objects read as none when empty.
    bool GetBool() const override;
    std::uint8_t GetByte() const override;
    std::int16_t GetShort() const override;
    std::int32_t GetInt() const override;
    std::int64_t GetInt64() const override;
    float GetFloat() const override;
    double GetDouble() const override;
    std::string GetString() const override;
    VarBytes GetBytes() const override;
    VarObject GetObject() const override { return mValue; }
    VarEngineObject GetUObject() const override;

    VarObject mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class UObjectVar final : public IVar, public PooledVar<UObjectVar> {
public:
    using PooledVar<UObjectVar>::CreateVar;
    static std::shared_ptr<UObjectVar> CreateVar(const VarEngineObject& value);

    std::uint8_t GetVarType() const override { return VarType::UnitObject; }
    void Destroy() override;
    void SetBool(bool) override { mValue.reset(); }
    void SetByte(std::uint8_t) override { mValue.reset(); }
    void SetShort(std::int16_t) override { mValue.reset(); }
    void SetInt(std::int32_t) override { mValue.reset(); }
    void SetInt64(std::int64_t) override { mValue.reset(); }
    void SetFloat(float) override { mValue.reset(); }
    void SetDouble(double) override { mValue.reset(); }
    void SetString(std::string_view) override { mValue.reset(); }
    void SetBytes(const VarBytes&, bool, int32_t, int32_t) override { mValue.reset(); }
    void SetObject(const VarObject&) override { mValue.reset(); }
    void SetUObject(const VarEngineObject& v) override { mValue = v; }
    bool GetBool() const override { return varconv::Alive(mValue); }
    std::uint8_t GetByte() const override { return GetBool() ? 1 : 0; }
    std::int16_t GetShort() const override { return GetBool() ? 1 : 0; }
    std::int32_t GetInt() const override { return GetBool() ? 1 : 0; }
    std::int64_t GetInt64() const override { return GetBool() ? 1 : 0; }
    float GetFloat() const override { return GetBool() ? 1.0f : 0.0f; }
    double GetDouble() const override { return GetBool() ? 1.0 : 0.0; }
    std::string GetString() const override;
    VarEngineObject GetUObject() const override { return mValue; }

    VarEngineObject mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class Vector3Var final : public IVar, public PooledVar<Vector3Var> {
public:
    using PooledVar<Vector3Var>::CreateVar;
    static std::shared_ptr<Vector3Var> CreateVar(const VarVector3& value);

    std::uint8_t GetVarType() const override { return VarType::Vector3; }
    void Destroy() override;
    void SetBool(bool) override { mValue = {}; }
    void SetByte(std::uint8_t) override { mValue = {}; }
    void SetShort(std::int16_t) override { mValue = {}; }
    void SetInt(std::int32_t) override { mValue = {}; }
    void SetInt64(std::int64_t) override { mValue = {}; }
    void SetFloat(float) override { mValue = {}; }
    void SetDouble(double) override { mValue = {}; }
    void SetString(std::string_view) override { mValue = {}; }
    void SetBytes(const VarBytes&, bool, int32_t, int32_t) override { mValue = {}; }
    void SetObject(const VarObject&) override { mValue = {}; }
    void SetUObject(const VarEngineObject&) override { mValue = {}; }
    void SetVector3(const VarVector3& v) override { mValue = v; }
    void SetDelegate(const VarDelegate&) override { mValue = {}; }
    VarVector3 GetVector3() const override { return mValue; }

    VarVector3 mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

class DelegateVar final : public IVar, public PooledVar<DelegateVar> {
public:
    using PooledVar<DelegateVar>::CreateVar;
    static std::shared_ptr<DelegateVar> CreateVar(const VarDelegate& value);

    std::uint8_t GetVarType() const override { return VarType::Delegate; }
    void Destroy() override;
    // Every other setter leaves the callback as it is.
    void SetDelegate(const VarDelegate& v) override { mValue = v; }
    VarDelegate GetDelegate() const override { return mValue; }

    VarDelegate mValue;

private:
    void DestroyHeld(IVarPtr& held) override;
};

// An event object of type TEvent (a default TEvent means none). Not pooled: every
// CreateVar makes a new variable and CollectVar does nothing.
template <class TEvent>
class EventVar final : public IVar {
public:
    static std::shared_ptr<EventVar> CreateVar() { return std::make_shared<EventVar>(); }
    static std::shared_ptr<EventVar> CreateVar(TEvent value) {
        auto var = CreateVar();
        var->SetEvent(std::move(value));
        return var;
    }
    static void CollectVar(const std::shared_ptr<EventVar>&) {}

    std::uint8_t GetVarType() const override { return VarType::Event; }
    void Destroy() override { mValue = TEvent{}; }
    void SetEvent(TEvent v) { mValue = std::move(v); }
    TEvent GetEvent() const { return mValue; }
    void SetBool(bool) override { mValue = TEvent{}; }
    void SetByte(std::uint8_t) override { mValue = TEvent{}; }
    void SetShort(std::int16_t) override { mValue = TEvent{}; }
    void SetInt(std::int32_t) override { mValue = TEvent{}; }
    void SetInt64(std::int64_t) override { mValue = TEvent{}; }
    void SetFloat(float) override { mValue = TEvent{}; }
    void SetDouble(double) override { mValue = TEvent{}; }
    void SetString(std::string_view) override { mValue = TEvent{}; }
    void SetBytes(const VarBytes&, bool, int32_t, int32_t) override { mValue = TEvent{}; }
    void SetObject(const VarObject&) override { mValue = TEvent{}; }
    void SetUObject(const VarEngineObject&) override { mValue = TEvent{}; }

    TEvent mValue{};
};

} // namespace kest
