/*
 * Builds, edits and reads a list of typed variables, and moves both the list and its entries
 * through pools. A bank is taken with CreateVarBank(), filled by the Add methods or operator+,
 * read by index and given back with Destroy(), which releases the entries first and the bank last.
 * Each Add wraps its value in a variable of the matching kind, while the indexed getters and
 * setters find the variable and leave the conversion to it. Append makes new variables from the
 * source's values, and Copy builds on Clear and Append unless source and target are the same bank.
 */
#include "data/VarBank.h"

#include <algorithm>
#include <memory>

namespace kest {

// Allocated on first use and not deleted here, so no destructor of this static runs at program
// exit and banks can still be handed back at that point.
VarTool<VarBank>& VarBank::mVarBanks() {
    static VarTool<VarBank>* pool = new VarTool<VarBank>(20);
    return *pool;
}

VarBankPtr VarBank::CreateVarBank() {
    VarBankPtr bank = mVarBanks().CreateVar();
    // Arms Destroy() again for a reused bank. Without this the next Destroy() would return at its
    // first check and the bank would not get back to the pool.
    bank->bDestroy = false;
    // Destroy() left a pooled bank empty; only one collected as it was holds values.
    if (!bank->mParams.empty()) {
        bank->Clear();
    }
    return bank;
}

// Neither the values nor bDestroy are touched here, so a bank given back this way must not be
// destroyed as well: Destroy() would still run and collect it a second time.
void VarBank::CollectVarBank(VarBankPtr bank) {
    mVarBanks().CollectVar(std::move(bank));
}

void VarBank::Destroy() {
    if (bDestroy) {
        return;
    }
    // Set before Clear(), so a nested or repeated call stops at the check above. Clearing comes
    // before the hand-over, so the pool receives an empty bank.
    bDestroy = true;
    Clear();
    // shared_from_this() reads the bank's own weak reference in place, where
    // weak_from_this().lock() first copies it: two reference-count steps fewer.
    VarBankPtr self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        return; // not owned by a shared pointer (made on the stack): only reset
    }
    mVarBanks().CollectVar(std::move(self));
}

// The Add methods put the new variable at the end, so its index is the count before the call, and
// return the bank for chaining.
VarBank& VarBank::AddBool(bool bValue) {
    mParams.emplace_back(BoolVar::CreateVar(bValue));
    return *this;
}
VarBank& VarBank::AddByte(std::uint8_t byValue) {
    mParams.emplace_back(ByteVar::CreateVar(byValue));
    return *this;
}
VarBank& VarBank::AddShort(std::int16_t sValue) {
    mParams.emplace_back(ShortVar::CreateVar(sValue));
    return *this;
}
VarBank& VarBank::AddInt(std::int32_t iValue) {
    mParams.emplace_back(IntVar::CreateVar(iValue));
    return *this;
}
VarBank& VarBank::AddInt64(std::int64_t lValue) {
    mParams.emplace_back(Int64Var::CreateVar(lValue));
    return *this;
}
VarBank& VarBank::AddFloat(float fValue) {
    mParams.emplace_back(FloatVar::CreateVar(fValue));
    return *this;
}
VarBank& VarBank::AddDouble(double dValue) {
    mParams.emplace_back(DoubleVar::CreateVar(dValue));
    return *this;
}
VarBank& VarBank::AddString(std::string_view strValue) {
    mParams.emplace_back(StringVar::CreateVar(strValue));
    return *this;
}
VarBank& VarBank::AddObject(const VarObject& oValue) {
    mParams.emplace_back(ObjectVar::CreateVar(oValue));
    return *this;
}
VarBank& VarBank::AddEngineObject(const VarEngineObject& oValue) {
    mParams.emplace_back(UObjectVar::CreateVar(oValue));
    return *this;
}
VarBank& VarBank::AddVector3(float x, float y, float z) {
    mParams.emplace_back(Vector3Var::CreateVar(VarVector3{x, y, z}));
    return *this;
}
VarBank& VarBank::AddBytes(const VarBytes& byValue, bool bDump, int32_t start, int32_t count) {
    // Filled through SetBytes because BytesVar::CreateVar(value) would share the caller's array
    // whatever bDump says.
    auto var = BytesVar::CreateVar();
    var->SetBytes(byValue, bDump, start, count);
    mParams.push_back(std::move(var));
    return *this;
}
VarBank& VarBank::AddDelegate(const VarDelegate& dValue) {
    mParams.emplace_back(DelegateVar::CreateVar(dValue));
    return *this;
}

// Gives the held variable itself, not a copy, so changes made through it show in the bank. Null
// means either an index outside the range or an empty slot.
IVarPtr VarBank::GetVar(int32_t iIndex) const {
    if (iIndex < 0 || iIndex >= GetCount()) {
        return nullptr;
    }
    return mParams[static_cast<size_t>(iIndex)];
}

void VarBank::SetVar(int32_t iIndex, IVarPtr var) {
    if (iIndex < 0 || iIndex >= GetCount()) {
        return;
    }
    IVarPtr& slot = mParams[static_cast<size_t>(iIndex)];
    // Putting back the same variable must not also hand it to its pool.
    if (slot == var) {
        return;
    }
    // The old variable must go back to its pool before the slot is overwritten, since afterwards
    // the bank has no pointer to it.
    if (slot) {
        slot->DestroyHeld(slot);
    }
    slot = std::move(var);
}

// A null pointer is accepted and takes up an index. The typed getters read such a slot as neutral,
// and Clear() skips it.
void VarBank::PushVar(IVarPtr oData) {
    mParams.push_back(std::move(oData));
}

// Null comes back for an empty bank and also for a null last entry; GetCount() before the call
// tells the two apart.
IVarPtr VarBank::PopVar() {
    if (mParams.empty()) {
        return nullptr;
    }
    IVarPtr var = std::move(mParams.back());
    mParams.pop_back();
    return var;
}

bool VarBank::Remove(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    // Later entries move down by one: removing index 1 from [a, b, c] leaves c at index 1.
    mParams.erase(mParams.begin() + index);
    return true;
}

namespace {

// The variable at `index`, or null when outside the range or empty.
IVar* At(const std::vector<IVarPtr>& params, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= params.size()) {
        return nullptr;
    }
    // A borrowed pointer, good only while the bank still holds the entry, so the callers below use
    // it at once and do not keep it.
    return params[static_cast<size_t>(index)].get();
}

} // namespace

// This setter and those below ask the existing variable to convert. For example, SetDouble(i, 0.5)
// on a BoolVar stores true, and the entry stays a BoolVar.
void VarBank::SetBool(int32_t index, bool value) {
    if (auto* v = At(mParams, index)) {
        v->SetBool(value);
    }
}
void VarBank::SetByte(int32_t index, std::uint8_t value) {
    if (auto* v = At(mParams, index)) {
        v->SetByte(value);
    }
}
void VarBank::SetShort(int32_t index, std::int16_t value) {
    if (auto* v = At(mParams, index)) {
        v->SetShort(value);
    }
}
void VarBank::SetInt(int32_t index, std::int32_t value) {
    if (auto* v = At(mParams, index)) {
        v->SetInt(value);
    }
}
void VarBank::SetInt64(int32_t index, std::int64_t value) {
    if (auto* v = At(mParams, index)) {
        v->SetInt64(value);
    }
}
void VarBank::SetFloat(int32_t index, float value) {
    if (auto* v = At(mParams, index)) {
        v->SetFloat(value);
    }
}
void VarBank::SetDouble(int32_t index, double value) {
    if (auto* v = At(mParams, index)) {
        v->SetDouble(value);
    }
}
void VarBank::SetString(int32_t index, std::string_view value) {
    if (auto* v = At(mParams, index)) {
        v->SetString(value);
    }
}
void VarBank::SetBytes(int32_t index, const VarBytes& value, bool bDump, int32_t start,
                       int32_t count) {
    if (auto* v = At(mParams, index)) {
        v->SetBytes(value, bDump, start, count);
    }
}
void VarBank::SetObject(int32_t index, const VarObject& value) {
    if (auto* v = At(mParams, index)) {
        v->SetObject(value);
    }
}
void VarBank::SetUObject(int32_t index, const VarEngineObject& value) {
    if (auto* v = At(mParams, index)) {
        v->SetUObject(value);
    }
}
void VarBank::SetDelegate(int32_t index, const VarDelegate& value) {
    if (auto* v = At(mParams, index)) {
        v->SetDelegate(value);
    }
}

// An empty slot and an index outside the range both read as VarType::None.
std::uint8_t VarBank::GetType(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetVarType() : VarType::None;
}
// The neutral value covers a missing entry only. An ObjectVar that holds nothing or another type
// throws from its number getters, and that exception passes through this method and its siblings.
bool VarBank::GetBool(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetBool() : false;
}
std::uint8_t VarBank::GetByte(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetByte() : 0;
}
std::int16_t VarBank::GetShort(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetShort() : 0;
}
std::int32_t VarBank::GetInt(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetInt() : 0;
}
std::int64_t VarBank::GetInt64(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetInt64() : 0;
}
float VarBank::GetFloat(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetFloat() : 0.0f;
}
double VarBank::GetDouble(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetDouble() : 0.0;
}
std::string VarBank::GetString(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetString() : std::string();
}
VarBytes VarBank::GetBytes(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetBytes() : nullptr;
}
VarObject VarBank::GetObject(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetObject() : VarObject();
}
VarDelegate VarBank::GetDelegate(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetDelegate() : VarDelegate();
}
VarEngineObject VarBank::GetEngineObject(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetUObject() : VarEngineObject();
}
VarVector3 VarBank::GetVector3(int32_t index) const {
    auto* v = At(mParams, index);
    return v ? v->GetVector3() : VarVector3();
}

void VarBank::Clear() {
    for (auto& var : mParams) {
        if (var) {
            var->DestroyHeld(var);
        }
    }
    // The entries were handed over while the list still held them; this drops whatever pointers
    // remain. The vector keeps its capacity, so refilling a pooled bank up to its former size
    // needs no new list storage.
    mParams.clear();
}

void VarBank::Append(const VarBank& varStore) {
    Append(varStore, 0, varStore.GetCount());
}

// A range that reaches outside the source shrinks instead of failing. With 5 entries, start -2 and
// count 4, the end is min(-2 + 4, 5) = 2 and the loop starts at 0, so entries 0 and 1 are copied.
// The sum is made in 64 bits so that a large count cannot overflow it.
void VarBank::Append(const VarBank& varStore, int32_t start, int32_t count) {
    // The end is fixed before appending, so a bank appended to itself doubles once
    // instead of growing without end.
    const int64_t end = std::min<int64_t>(int64_t{start} + count, varStore.GetCount());
    for (int64_t i = std::max<int32_t>(start, 0); i < end; ++i) {
        // Looked up anew in each round, because the Adds may move the vector's storage when the
        // source is this bank. The variable behind src stays where it is, as the shared pointers
        // own it.
        const IVar* src = varStore.mParams[static_cast<size_t>(i)].get();
        if (src == nullptr) {
            continue;
        }
        // The kind picks both the getter and the Add, so a copy keeps the kind of its source.
        // Skipped entries leave no gap: after one, the copies have lower indexes than their
        // sources.
        switch (src->GetVarType()) {
        case VarType::Bool:
            AddBool(src->GetBool());
            break;
        case VarType::Int:
            AddInt(src->GetInt());
            break;
        case VarType::Int64:
            AddInt64(src->GetInt64());
            break;
        case VarType::Float:
            AddFloat(src->GetFloat());
            break;
        case VarType::Double:
            AddDouble(src->GetDouble());
            break;
        case VarType::String:
            AddString(src->GetString());
            break;
        case VarType::Objects:
            // Copies the holder only: a shared pointer inside it still leads to the same data as
            // the source's.
            AddObject(src->GetObject());
            break;
        case VarType::Bytes:
            AddBytes(src->GetBytes(), true, 0, 0);
            break;
        case VarType::Byte:
            AddByte(src->GetByte());
            break;
        case VarType::Short:
            AddShort(src->GetShort());
            break;
        case VarType::UnitObject:
            AddEngineObject(src->GetUObject());
            break;
        case VarType::Vector3:
            AddVector3(src->GetVector3().x, src->GetVector3().y, src->GetVector3().z);
            break;
        case VarType::Delegate:
            AddDelegate(src->GetDelegate());
            break;
        default:
            break;
        }
    }
}

void VarBank::Copy(const VarBank& varStore) {
    Copy(varStore, 0, varStore.GetCount());
}

void VarBank::Copy(const VarBank& varStore, int32_t start, int32_t count) {
    if (&varStore == this) {
        // Clearing first would lose the source: keep the range in place instead.
        const int32_t first = std::clamp(start, 0, GetCount());
        // The lower bound is first, so a negative count gives an empty range. With 5 entries,
        // start 1 and count 3, last is 4: entries 1 to 3 stay, 0 and 4 are given back.
        const int32_t last =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} + count, first, GetCount()));
        std::vector<IVarPtr> kept;
        for (int32_t i = 0; i < GetCount(); ++i) {
            auto& var = mParams[static_cast<size_t>(i)];
            // Event and None entries go even when inside the range, in line with Append, which has
            // no case for them.
            const bool keep = i >= first && i < last && var &&
                              var->GetVarType() != VarType::Event &&
                              var->GetVarType() != VarType::None;
            if (keep) {
                continue;
            }
            if (var) {
                var->DestroyHeld(var);
            }
            var.reset();
        }
        // The loop only empties slots, so that i keeps matching first and last. The gaps are
        // closed here in one pass, and the kept variables stay in order.
        std::erase(mParams, nullptr);
        return;
    }
    Clear();
    Append(varStore, start, count);
}

// The overload, and so the argument's C++ type, decides the kind stored: 1 adds an int, 1.5f a
// float and 1.5 a double.
VarBank& operator+(VarBank& bank, bool value) {
    return bank.AddBool(value);
}
VarBank& operator+(VarBank& bank, std::uint8_t value) {
    return bank.AddByte(value);
}
VarBank& operator+(VarBank& bank, std::int16_t value) {
    return bank.AddShort(value);
}
VarBank& operator+(VarBank& bank, std::int32_t value) {
    return bank.AddInt(value);
}
VarBank& operator+(VarBank& bank, std::int64_t value) {
    return bank.AddInt64(value);
}
VarBank& operator+(VarBank& bank, float value) {
    return bank.AddFloat(value);
}
VarBank& operator+(VarBank& bank, double value) {
    return bank.AddDouble(value);
}
// Takes string literals too. Without this overload a `const char*` would turn into a bool, since
// that built-in conversion wins over the ones to std::string_view and std::string. Null becomes
// empty text, because a string_view must not be built from a null pointer.
VarBank& operator+(VarBank& bank, const char* value) {
    return bank.AddString(value != nullptr ? std::string_view(value) : std::string_view());
}
VarBank& operator+(VarBank& bank, std::string_view value) {
    return bank.AddString(value);
}
VarBank& operator+(VarBank& bank, const std::string& value) {
    return bank.AddString(value);
}
VarBank& operator+(VarBank& bank, const VarObject& value) {
    return bank.AddObject(value);
}
VarBank& operator+(VarBank& bank, const VarEngineObject& value) {
    return bank.AddEngineObject(value);
}
VarBank& operator+(VarBank& bank, const IVarPtr& value) {
    bank.PushVar(value);
    return bank;
}

} // namespace kest
