#pragma once
// An ordered, pooled pack of typed values: the payload of every dispatched event, the
// user data of web callbacks and what UI bindings fill. Banks come from
// CreateVarBank() and go back with Destroy(); whoever destroys a bank must be its last
// user. Out-of-range indexes are ignored or read as the neutral value (0, false, empty
// text, the zero vector, none). Main-thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "data/VarBankVar.h"

namespace kest {

class VarBank : public std::enable_shared_from_this<VarBank> {
public:
    VarBank() { mParams.reserve(8); }
    VarBank(const VarBank&) = delete;
    VarBank& operator=(const VarBank&) = delete;

    // A bank from the pool (or a new one), empty and not destroyed.
    static VarBankPtr CreateVarBank();
    // Puts `bank` into the pool as it is.
    static void CollectVarBank(VarBankPtr bank);
    static VarTool<VarBank>& mVarBanks();

    // Resets the bank (its variables go back to their pools) and returns it to the pool;
    // a second call does nothing.
    void Destroy();

    VarBank& AddBool(bool bValue);
    VarBank& AddByte(std::uint8_t byValue);
    VarBank& AddShort(std::int16_t sValue);
    VarBank& AddInt(std::int32_t iValue);
    template <class TEnum>
    requires std::is_enum_v<TEnum> VarBank& AddEnumInt(TEnum iValue) {
        return AddInt(static_cast<std::int32_t>(iValue));
    }
    VarBank& AddInt64(std::int64_t lValue);
    VarBank& AddFloat(float fValue);
    VarBank& AddDouble(double dValue);
    VarBank& AddString(std::string_view strValue);
    VarBank& AddObject(const VarObject& oValue);
    VarBank& AddEngineObject(const VarEngineObject& oValue);
    VarBank& AddVector3(float x, float y, float z);
    // bDump true stores the bank's own copy of the array.
    VarBank& AddBytes(const VarBytes& byValue, bool bDump = false, int32_t start = 0,
                      int32_t count = 0);
    VarBank& AddDelegate(const VarDelegate& dValue);
    template <class TEvent>
    VarBank& AddEvent(TEvent onEvent) {
        mParams.push_back(EventVar<TEvent>::CreateVar(std::move(onEvent)));
        return *this;
    }

    int32_t GetCount() const { return static_cast<int32_t>(mParams.size()); }
    IVarPtr GetVar(int32_t iIndex) const;
    std::vector<IVarPtr>& GetParams() { return mParams; }
    // Replaces the variable at iIndex (the old one goes back to its pool); ignored outside
    // the range.
    void SetVar(int32_t iIndex, IVarPtr var);
    // Appends `oData` as it is; the bank owns it from then on.
    void PushVar(IVarPtr oData);
    // Removes and returns the last variable (not destroyed: the caller owns it).
    IVarPtr PopVar();
    // Removes the entry without returning the variable to its pool.
    bool Remove(int32_t index);

    // Converting setters: the variable keeps its kind.
    void SetBool(int32_t index, bool value);
    void SetByte(int32_t index, std::uint8_t value);
    void SetShort(int32_t index, std::int16_t value);
    void SetInt(int32_t index, std::int32_t value);
    void SetInt64(int32_t index, std::int64_t value);
    void SetFloat(int32_t index, float value);
    void SetDouble(int32_t index, double value);
    void SetString(int32_t index, std::string_view value);
    void SetBytes(int32_t index, const VarBytes& value, bool bDump = false, int32_t start = 0,
                  int32_t count = 0);
    void SetObject(int32_t index, const VarObject& value);
    void SetUObject(int32_t index, const VarEngineObject& value);
    void SetDelegate(int32_t index, const VarDelegate& value);
    // Acts only when the variable is an EventVar<TEvent>.
    template <class TEvent>
    void SetEvent(int32_t index, TEvent onEvent) {
        if (auto* ev = dynamic_cast<EventVar<TEvent>*>(GetVar(index).get())) {
            ev->SetEvent(std::move(onEvent));
        }
    }

    std::uint8_t GetType(int32_t index) const;
    bool GetBool(int32_t index) const;
    std::uint8_t GetByte(int32_t index) const;
    std::int16_t GetShort(int32_t index) const;
    std::int32_t GetInt(int32_t index) const;
    std::int64_t GetInt64(int32_t index) const;
    float GetFloat(int32_t index) const;
    double GetDouble(int32_t index) const;
    std::string GetString(int32_t index) const;
    VarBytes GetBytes(int32_t index) const;
    VarObject GetObject(int32_t index) const;
    VarDelegate GetDelegate(int32_t index) const;
    VarEngineObject GetEngineObject(int32_t index) const;
    VarVector3 GetVector3(int32_t index) const;
    // A default TEvent unless the variable is an EventVar<TEvent>.
    template <class TEvent>
    TEvent GetEvent(int32_t index) const {
        if (auto* ev = dynamic_cast<EventVar<TEvent>*>(GetVar(index).get())) {
            return ev->GetEvent();
        }
        return TEvent{};
    }

    // Destroys every variable (back to their pools) and empties the list.
    void Clear();
    // Appends copies of the source's values (byte arrays copied too); event variables
    // and unknown kinds are skipped. The source is not changed.
    void Append(const VarBank& varStore);
    void Append(const VarBank& varStore, int32_t start, int32_t count);
    // Clear, then Append.
    void Copy(const VarBank& varStore);
    void Copy(const VarBank& varStore, int32_t start, int32_t count);

    std::vector<IVarPtr> mParams;
    bool bDestroy = false;
};

// bank + value appends and returns the same bank, for chaining: *bank + 1 + "name".
VarBank& operator+(VarBank& bank, bool value);
VarBank& operator+(VarBank& bank, std::uint8_t value);
VarBank& operator+(VarBank& bank, std::int16_t value);
VarBank& operator+(VarBank& bank, std::int32_t value);
VarBank& operator+(VarBank& bank, std::int64_t value);
VarBank& operator+(VarBank& bank, float value);
VarBank& operator+(VarBank& bank, double value);
VarBank& operator+(VarBank& bank, const char* value);
VarBank& operator+(VarBank& bank, std::string_view value);
VarBank& operator+(VarBank& bank, const std::string& value);
VarBank& operator+(VarBank& bank, const VarObject& value);
VarBank& operator+(VarBank& bank, const VarEngineObject& value);
// An existing variable is appended as it is, not copied.
VarBank& operator+(VarBank& bank, const IVarPtr& value);
template <class T>
requires std::is_base_of_v<engine::Object, T> VarBank& operator+(VarBank& bank,
                                                                 const std::shared_ptr<T>& value) {
    return bank.AddEngineObject(VarEngineObject(value));
}
template <class T>
requires(std::is_base_of_v<IVar, T> && !std::is_same_v<T, IVar>) VarBank&
operator+(VarBank& bank, const std::shared_ptr<T>& value) {
    return bank + IVarPtr(value);
}

} // namespace kest
