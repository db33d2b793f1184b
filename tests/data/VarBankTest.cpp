/*
 * Tests a store of dynamically typed variables. A variable has a fixed kind; setters turn a value
 * into what that kind can hold, and getters read it back by rules that differ from kind to kind,
 * which the tests pin down case by case. A bank is an ordered list of variables reached by index,
 * with operations to append, copy, replace and remove them. Destroying a bank sends it and its
 * variables to static first-in, first-out pools. These outlast a single test, so tests that count
 * pooled objects clear the pool concerned first.
 */
#include "data/VarBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace kest {
namespace {

// An empty list gives an empty array, not a null pointer; the conversions below treat these as
// separate inputs.
VarBytes Bytes(std::initializer_list<std::uint8_t> b) {
    return std::make_shared<std::vector<std::uint8_t>>(b);
}

TEST(VarKinds, IntegerKindsConvert) {
    auto v = IntVar::CreateVar();
    v->SetInt(2);
    EXPECT_FALSE(v->GetBool()); // only exactly 1 reads as true
    v->SetInt(1);
    EXPECT_TRUE(v->GetBool());

    struct Case {
        std::function<void(IVar&)> set;
        int32_t expected;
    };
    // Text must parse as a whole: outer spaces are accepted, but trailing letters or a number too
    // large for the kind give 0. Byte arrays and objects only tell whether something is there, so
    // an array holding a single 0 gives 1 and an empty array gives 0.
    const Case cases[] = {
        {[](IVar& x) { x.SetBool(true); }, 1},
        {[](IVar& x) { x.SetInt64(0x1'0000'0005LL); }, 5}, // cut to 32 bits
        {[](IVar& x) { x.SetFloat(2.9f); }, 2},
        {[](IVar& x) { x.SetDouble(-2.9); }, -2},
        {[](IVar& x) { x.SetString(" 42 "); }, 42},
        {[](IVar& x) { x.SetString("12abc"); }, 0},
        {[](IVar& x) { x.SetString("99999999999"); }, 0}, // does not fit
        {[](IVar& x) { x.SetString(""); }, 0},
        {[](IVar& x) { x.SetBytes(Bytes({0}), false, 0, 0); }, 1},
        {[](IVar& x) { x.SetBytes(Bytes({}), false, 0, 0); }, 0},
        {[](IVar& x) { x.SetObject(VarObject(std::string("x"))); }, 1},
        {[](IVar& x) { x.SetObject(VarObject()); }, 0},
        {[](IVar& x) { x.SetFloat(NAN); }, 0},
        {[](IVar& x) { x.SetDouble(1e30); }, INT32_MAX}, // saturates instead of undefined
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new variable for each case keeps one case's value from passing as the next one's
        // result.
        auto var = IntVar::CreateVar();
        cases[i].set(*var);
        EXPECT_EQ(var->GetInt(), cases[i].expected) << "case " << i;
    }

    auto b = ByteVar::CreateVar();
    b->SetInt(300);
    // 300 - 256 = 44.
    EXPECT_EQ(b->GetByte(), 44); // two's complement wrap
    b->SetString("256");
    EXPECT_EQ(b->GetByte(), 0);
    auto s = ShortVar::CreateVar();
    s->SetInt(-1);
    EXPECT_EQ(s->GetInt(), -1);
    // GetInt keeps the sign of the short, while GetByte takes only the low eight bits, which are
    // all set for -1.
    EXPECT_EQ(s->GetByte(), 255);
    EXPECT_EQ(s->GetString(), "-1");
    auto l = Int64Var::CreateVar();
    l->SetString("-9223372036854775808");
    EXPECT_EQ(l->GetInt64(), INT64_MIN);
    // The low 32 bits of INT64_MIN are all zero, so cutting gives 0; a saturating read would give
    // INT32_MIN.
    EXPECT_EQ(l->GetInt(), 0);
    EXPECT_EQ(l->GetBytes(), nullptr);
    EXPECT_FALSE(l->GetObject().has_value());
}

TEST(VarKinds, FloatingKindsConvert) {
    auto f = FloatVar::CreateVar();
    // A float reads as true only above 0.00001f, so the limit itself is still false.
    f->SetFloat(0.00001f);
    EXPECT_FALSE(f->GetBool());
    f->SetFloat(0.00002f);
    EXPECT_TRUE(f->GetBool());
    f->SetFloat(2.9f);
    EXPECT_EQ(f->GetInt(), 2);
    // The text is the short float form, not the digits of the value widened to double, which would
    // start 2.9000000953.
    EXPECT_EQ(f->GetString(), "2.9");
    f->SetFloat(-2.9f);
    // Conversion cuts toward zero; rounding down would give -3.
    EXPECT_EQ(f->GetInt(), -2);
    f->SetString("1.5e2");
    EXPECT_EQ(f->GetFloat(), 150.0f);
    f->SetString("abc");
    EXPECT_EQ(f->GetFloat(), 0.0f);
    f->SetDouble(1e300);
    // Narrowing a double that is too large gives infinity, unlike the conversions to int, which
    // stop at the int limits.
    EXPECT_TRUE(std::isinf(f->GetFloat()));

    auto d = DoubleVar::CreateVar();
    // 0.00001f widens to slightly less than the double 0.00001, so the cast is needed to hit the
    // limit exactly; the plain double literal would already be above it.
    d->SetDouble(static_cast<double>(0.00001f)); // the threshold itself is not above it
    EXPECT_FALSE(d->GetBool());
    d->SetDouble(0.0000101);
    EXPECT_TRUE(d->GetBool());
    d->SetInt(7);
    EXPECT_EQ(d->GetString(), "7");
    d->SetDouble(-1e20);
    EXPECT_EQ(d->GetInt(), INT32_MIN);
}

TEST(VarKinds, BoolVarConverts) {
    struct Case {
        std::function<void(IVar&)> set;
        bool expected;
    };
    // Text is trimmed and compared with "true" regardless of case, integers must be exactly 1, and
    // floating values must exceed 0.01f. That limit is larger than the 0.00001f used when a
    // FloatVar is read as bool: 0.001 reads as true from a FloatVar but becomes false when set
    // into a BoolVar. The long literal is 0.01f written out as a double, so it sits on the limit
    // and gives false.
    const Case cases[] = {
        {[](IVar& x) { x.SetString(" True "); }, true},
        {[](IVar& x) { x.SetString("FALSE"); }, false},
        {[](IVar& x) { x.SetString("yes"); }, false},
        {[](IVar& x) { x.SetFloat(0.01f); }, false},
        {[](IVar& x) { x.SetFloat(0.011f); }, true},
        {[](IVar& x) { x.SetDouble(0.01); }, true}, // above the widened 0.01f
        {[](IVar& x) { x.SetDouble(0.009999999776482582); }, false},
        {[](IVar& x) { x.SetInt(2); }, false},
        {[](IVar& x) { x.SetShort(1); }, true},
        {[](IVar& x) { x.SetBytes(nullptr, false, 0, 0); }, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto var = BoolVar::CreateVar();
        cases[i].set(*var);
        EXPECT_EQ(var->GetBool(), cases[i].expected) << "case " << i;
    }
    auto t = BoolVar::CreateVar(true);
    EXPECT_EQ(t->GetString(), "true");
    EXPECT_EQ(t->GetDouble(), 1.0);
}

TEST(VarKinds, StringVarConverts) {
    auto s = StringVar::CreateVar("false");
    // The word is not parsed here, whereas setting "FALSE" into a BoolVar gives false.
    EXPECT_TRUE(s->GetBool()); // any non-empty text
    s->SetString("12abc");
    EXPECT_EQ(s->GetInt(), 0);
    s->SetString("-12");
    EXPECT_EQ(s->GetInt(), -12);
    // -12 is below the byte range and gives 0; it does not wrap to 244 as a cast from int would.
    EXPECT_EQ(s->GetByte(), 0);
    s->SetString("2.5");
    EXPECT_EQ(s->GetDouble(), 2.5);
    // Text with a fraction is not an integer, so it gives 0 and is not cut to 2.
    EXPECT_EQ(s->GetInt(), 0);
    s->SetString("");
    EXPECT_FALSE(s->GetBool());
    EXPECT_EQ(s->GetBytes(), nullptr);
    s->SetFloat(0.1f);
    EXPECT_EQ(s->GetString(), "0.1");
    s->SetBytes(Bytes({'h', 'i'}), false, 0, 0);
    EXPECT_EQ(s->GetString(), "hi");
    EXPECT_EQ(*s->GetBytes(), (std::vector<std::uint8_t>{'h', 'i'}));
    s->SetObject(VarObject(int32_t{5}));
    // An object is stored as its text, and an empty one as an empty string.
    EXPECT_EQ(s->GetString(), "5");
    s->SetObject(VarObject());
    EXPECT_EQ(s->GetString(), "");
    auto obj = std::make_shared<engine::Object>("Hero");
    s->SetUObject(obj);
    // Here the engine object's text includes its type, while UObjectVar::GetString returns the
    // bare name.
    EXPECT_EQ(s->GetString(), "Hero (Object)");
}

TEST(VarKinds, BytesVarSharesOrCopies) {
    auto src = Bytes({1, 2});
    auto v = BytesVar::CreateVar();
    // With false the variable keeps the caller's array, so later edits show on both sides; with
    // true it stores a copy.
    v->SetBytes(src, false, 0, 0);
    EXPECT_EQ(v->GetBytes(), src);
    v->SetBytes(src, true, 0, 0);
    EXPECT_NE(v->GetBytes(), src);
    EXPECT_EQ(*v->GetBytes(), *src);
    EXPECT_TRUE(v->GetBool());
    EXPECT_EQ(v->GetInt(), 0);
    // A number has no byte form here, so setting one drops the array and does not keep the old
    // bytes.
    v->SetInt(3);
    EXPECT_EQ(v->GetBytes(), nullptr);
    EXPECT_FALSE(v->GetBool());
    EXPECT_EQ(v->GetString(), "");
    v->SetString("ab");
    EXPECT_EQ(*v->GetBytes(), (std::vector<std::uint8_t>{'a', 'b'}));
    // An object that holds a VarBytes is unwrapped and its array shared; one of another type, like
    // the int below, clears the variable.
    v->SetObject(VarObject(src));
    EXPECT_EQ(std::any_cast<VarBytes>(v->GetObject()), src);
    v->SetObject(VarObject(1));
    EXPECT_EQ(v->GetBytes(), nullptr);
}

// ObjectVar does not convert between value types: a getter succeeds only if the last setter stored
// the type it asks for.
TEST(VarKinds, ObjectVarReadsStrictly) {
    auto v = ObjectVar::CreateVar();
    // With nothing stored, a number cannot be produced and the read throws, while text and bytes
    // come back empty and null.
    EXPECT_THROW(v->GetInt(), NullReferenceException);
    EXPECT_EQ(v->GetString(), "");
    EXPECT_EQ(v->GetBytes(), nullptr);
    v->SetInt(5);
    EXPECT_EQ(v->GetInt(), 5);
    // Even widening is refused: the stored value is a 32-bit int, not an int64.
    EXPECT_THROW(v->GetInt64(), InvalidCastException);
    EXPECT_THROW(v->GetString(), InvalidCastException);
    v->SetBool(true);
    EXPECT_TRUE(v->GetBool());
    EXPECT_THROW(v->GetInt(), InvalidCastException);
    v->SetString("t");
    EXPECT_EQ(v->GetString(), "t");
    EXPECT_EQ(std::any_cast<std::string>(v->GetObject()), "t");

    auto obj = std::make_shared<engine::Object>("o");
    v->SetUObject(obj);
    EXPECT_EQ(v->GetUObject().get(), obj.get());
    EXPECT_THROW(v->GetBytes(), InvalidCastException);
}

TEST(VarKinds, EngineObjectVectorAndDelegateKinds) {
    auto obj = std::make_shared<engine::Object>("Cube");
    auto u = UObjectVar::CreateVar(obj);
    EXPECT_TRUE(u->GetBool());
    EXPECT_EQ(u->GetInt(), 1);
    EXPECT_EQ(u->GetString(), "Cube");
    // The shared pointers keep the memory alive past this call, so the variable has to ask whether
    // the object was destroyed; a plain null check would still see it as live.
    engine::Object::DestroyImmediate(obj.get());
    EXPECT_FALSE(u->GetBool()); // a destroyed object tests as none
    EXPECT_EQ(u->GetString(), "");
    EXPECT_EQ(u->GetFloat(), 0.0f);
    auto live = std::make_shared<engine::Object>("Live");
    u->SetUObject(live);
    // The value wraps a live engine object, yet SetObject does not unwrap it for this kind.
    u->SetObject(VarObject(VarEngineObject(live)));
    EXPECT_FALSE(u->GetUObject()); // every other setter clears

    auto vec = Vector3Var::CreateVar(VarVector3{1, 2, 3});
    EXPECT_EQ(vec->GetVector3(), (VarVector3{1, 2, 3}));
    EXPECT_EQ(vec->GetInt(), 0);
    vec->SetInt(4);
    EXPECT_EQ(vec->GetVector3(), VarVector3{});

    int called = 0;
    auto del = DelegateVar::CreateVar([&](const VarBankPtr&) { ++called; });
    del->SetInt(1); // ignored: the callback stays
    ASSERT_TRUE(del->GetDelegate());
    del->GetDelegate()(nullptr);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(del->GetBool());
    EXPECT_EQ(del->GetString(), "");

    auto ev = EventVar<int>::CreateVar(9);
    EXPECT_EQ(ev->GetEvent(), 9);
    EXPECT_EQ(ev->GetVarType(), VarType::Event);
    // Unlike DelegateVar, which ignores foreign setters, EventVar drops its value and falls back
    // to the default of its type, here 0.
    ev->SetString("x");
    EXPECT_EQ(ev->GetEvent(), 0);
}

class VarBankTest : public ::testing::Test {
protected:
    // Without this, pool counts would include banks returned by earlier tests, and CreateVarBank
    // could hand one of those out. The variable pools are not touched here.
    void SetUp() override { VarBank::mVarBanks().Clear(); }
};

TEST_F(VarBankTest, OutOfRangeIndexesGiveNeutralValues) {
    auto bank = VarBank::CreateVarBank();
    bank->AddInt(1).AddString("a").AddFloat(2.5f);
    // With three variables, 3 is the first index past the end.
    for (int index : {5, 3, -1}) {
        EXPECT_EQ(bank->GetString(index), "") << index;
        EXPECT_EQ(bank->GetVector3(index), VarVector3{}) << index;
        EXPECT_EQ(bank->GetInt(index), 0);
        EXPECT_FALSE(bank->GetBool(index));
        EXPECT_EQ(bank->GetType(index), VarType::None);
        EXPECT_EQ(bank->GetVar(index), nullptr);
        EXPECT_EQ(bank->GetBytes(index), nullptr);
        EXPECT_FALSE(bank->GetObject(index).has_value());
        EXPECT_FALSE(bank->GetEngineObject(index));
        EXPECT_FALSE(bank->GetDelegate(index));
        EXPECT_EQ(bank->GetEvent<int>(index), 0);
        // Writes and removals outside the range do nothing; in particular they do not extend the
        // bank, as the count after the loop shows.
        bank->SetInt(index, 7);
        bank->SetVar(index, IntVar::CreateVar(8));
        EXPECT_FALSE(bank->Remove(index));
    }
    EXPECT_EQ(bank->GetCount(), 3);
    EXPECT_EQ(bank->GetInt(0), 1);
    EXPECT_EQ(bank->GetEvent<int>(0), 0); // not an event variable
    EXPECT_EQ(VarBank::CreateVarBank()->PopVar(), nullptr);
}

TEST_F(VarBankTest, TypedSettersConvertIntoTheStoredKind) {
    // Each + below appends to the bank itself, and the operand's C++ type picks the kind, hence
    // the explicit types for int64, byte and short.
    auto bank = VarBank::CreateVarBank();
    *bank + 1 + "x" + true + 2.5 + int64_t{9} + std::uint8_t{3} + std::int16_t{4};
    EXPECT_EQ(bank->GetCount(), 7);
    const std::uint8_t kinds[] = {VarType::Int,   VarType::String, VarType::Bool, VarType::Double,
                                  VarType::Int64, VarType::Byte,   VarType::Short};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(bank->GetType(i), kinds[i]) << i;
    }
    // The setter converts into the variable already there and does not replace it, so index 0
    // stays an Int and receives 41.
    bank->SetString(0, "41");
    EXPECT_EQ(bank->GetType(0), VarType::Int);
    EXPECT_EQ(bank->GetInt(0), 41);
    bank->SetInt(1, 12);
    EXPECT_EQ(bank->GetString(1), "12");
    bank->SetEvent(1, 5); // only acts on an event variable
    EXPECT_EQ(bank->GetString(1), "12");

    bank->AddEvent(std::string("ev"));
    // Seven variables came before, so the event sits at index 7.
    bank->SetEvent(7, std::string("changed"));
    EXPECT_EQ(bank->GetEvent<std::string>(7), "changed");
    EXPECT_EQ(bank->GetEvent<int>(7), 0); // another event type
}

TEST_F(VarBankTest, AppendSkipsEventsAndCopiesByteArrays) {
    auto src = VarBank::CreateVarBank();
    auto bytes = Bytes({1, 2, 3});
    auto obj = std::make_shared<engine::Object>("Target");
    src->AddInt(7).AddEvent(3).AddString("t");
    auto dst = VarBank::CreateVarBank();
    // Skipping the event shifts what follows: the text at index 2 of the source lands at index 1.
    dst->Append(*src);
    ASSERT_EQ(dst->GetCount(), 2);
    EXPECT_EQ(dst->GetInt(0), 7);
    EXPECT_EQ(dst->GetString(1), "t");
    EXPECT_EQ(src->GetCount(), 3);

    auto full = VarBank::CreateVarBank();
    full->AddBytes(bytes)
        .AddEngineObject(obj)
        .AddVector3(1, 2, 3)
        .AddBool(true)
        .AddDouble(0.5)
        .AddObject(VarObject(std::string("o")));
    auto copy = VarBank::CreateVarBank();
    // Copy replaces the contents where Append extends them, so this 99 must be gone and the count
    // is 6, not 7.
    copy->AddInt(99);
    copy->Copy(*full);
    ASSERT_EQ(copy->GetCount(), 6);
    (*bytes)[0] = 42;
    EXPECT_EQ((*copy->GetBytes(0))[0], 1); // its own copy
    // Engine objects are shared by pointer, unlike the byte array.
    EXPECT_EQ(copy->GetEngineObject(1).get(), obj.get());
    EXPECT_EQ(copy->GetVector3(2), (VarVector3{1, 2, 3}));
    EXPECT_TRUE(copy->GetBool(3));
    EXPECT_EQ(copy->GetDouble(4), 0.5);
    EXPECT_EQ(std::any_cast<std::string>(copy->GetObject(5)), "o");

    auto part = VarBank::CreateVarBank();
    // Six variables from index 2 leave four, however large the count.
    part->Append(*full, 2, 100); // the count is clipped to the source
    EXPECT_EQ(part->GetCount(), 4);
    part->Copy(*full, -3, 5); // negative start: from 0, up to start + count
    // The end is -3 + 5 = 2, so only indexes 0 and 1 are copied, not five variables.
    EXPECT_EQ(part->GetCount(), 2);
    EXPECT_EQ(part->GetType(0), VarType::Bytes);
}

TEST_F(VarBankTest, AppendingOrCopyingABankToItselfIsSafe) {
    auto bank = VarBank::CreateVarBank();
    bank->AddInt(1).AddString("a");
    // The number to append has to be fixed before the first one is added; a loop that checked the
    // growing count would never reach the end.
    bank->Append(*bank);
    ASSERT_EQ(bank->GetCount(), 4);
    EXPECT_EQ(bank->GetString(3), "a");
    // The bank holds 1, a, 1, a, and two from index 1 are a, 1. Emptying the target before reading
    // would destroy the source, as both are the same bank.
    bank->Copy(*bank, 1, 2);
    ASSERT_EQ(bank->GetCount(), 2);
    EXPECT_EQ(bank->GetString(0), "a");
    EXPECT_EQ(bank->GetInt(1), 1);
    bank->Copy(*bank);
    EXPECT_EQ(bank->GetCount(), 2);
}

TEST_F(VarBankTest, DestroyReturnsTheBankAndItsVariablesOnce) {
    IntVar::Pool().Clear();
    auto bank = VarBank::CreateVarBank();
    bank->AddInt(5);
    // The raw pointer serves only to recognise the variable later and does not keep it alive.
    const IVar* var = bank->GetVar(0).get();
    bank->Destroy();
    // The second call must do nothing; otherwise the same bank would sit in the pool twice and
    // could go to two owners.
    bank->Destroy();
    EXPECT_EQ(VarBank::mVarBanks().Count(), 1);
    EXPECT_EQ(IntVar::Pool().Count(), 1);
    EXPECT_EQ(bank->GetCount(), 0);
    EXPECT_TRUE(bank->bDestroy);

    auto again = VarBank::CreateVarBank();
    EXPECT_EQ(again, bank);
    EXPECT_FALSE(again->bDestroy);
    again->AddInt(6);
    EXPECT_EQ(again->GetVar(0).get(), var); // the recycled variable, value reset and set anew
    EXPECT_EQ(again->GetInt(0), 6);
    again->Destroy();
}

TEST_F(VarBankTest, PoolsHoldAtMostTwentyOne) {
    std::vector<VarBankPtr> banks;
    for (int i = 0; i < 25; ++i) {
        // All 25 exist before the first is destroyed, so they are distinct banks and none is a
        // reused one.
        banks.push_back(VarBank::CreateVarBank());
    }
    for (auto& b : banks) {
        b->Destroy();
    }
    EXPECT_EQ(VarBank::mVarBanks().Count(), 21);
    // First in, first out: the four oldest were dropped.
    EXPECT_EQ(VarBank::CreateVarBank(), banks[4]);
}

TEST(VarToolTest, StaysFirstInFirstOutAcrossManyWraps) {
    VarTool<int> pool(2); // a ring of 3
    std::vector<std::shared_ptr<int>> order;
    for (int i = 0; i < 3; ++i) {
        order.push_back(std::make_shared<int>(i));
        pool.CollectVar(order.back());
    }
    // Take one, return one: the ring's head and tail wrap past the end again and again.
    for (int round = 0; round < 10; ++round) {
        auto taken = pool.CreateVar();
        // Each object taken is also added to the end of order, so order[round] is the one that has
        // waited longest.
        ASSERT_EQ(taken, order[static_cast<size_t>(round)]) << "round " << round;
        pool.CollectVar(taken);
        order.push_back(taken);
        EXPECT_EQ(pool.Count(), 3);
    }
    // Full: a further return drops the oldest.
    auto extra = std::make_shared<int>(99);
    pool.CollectVar(extra);
    EXPECT_EQ(pool.Count(), 3);
    // After ten rounds order has 3 + 10 = 13 entries and the pool holds 10 to 12. Returning extra
    // pushes out 10, which leaves 11, 12 and extra.
    EXPECT_EQ(pool.CreateVar(), order[11]);
    EXPECT_EQ(pool.CreateVar(), order[12]);
    EXPECT_EQ(pool.CreateVar(), extra);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_NE(pool.CreateVar(), nullptr); // empty: a new object
}

TEST_F(VarBankTest, DestroyingABankNotOwnedBySharedPointerOnlyResetsIt) {
    IntVar::Pool().Clear();
    // The pool stores shared pointers, and a bank on the stack has none to give, so Destroy can
    // only clear it and set its flag.
    VarBank local;
    local.AddInt(3);
    local + IVarPtr(std::make_shared<IVar>()); // a variable with no pool of its own
    local.Destroy();
    EXPECT_EQ(local.GetCount(), 0);
    EXPECT_TRUE(local.bDestroy);
    EXPECT_EQ(VarBank::mVarBanks().Count(), 0);
    EXPECT_EQ(IntVar::Pool().Count(), 1); // its variables still went back
}

TEST_F(VarBankTest, IndexOperationsMoveOwnership) {
    StringVar::Pool().Clear();
    auto bank = VarBank::CreateVarBank();
    bank->AddString("old").AddInt(2);
    auto mine = IntVar::CreateVar(10);
    // SetVar stores the given pointer itself, so the kind at this index changes from String to
    // Int, unlike with the typed setters.
    bank->SetVar(0, mine);
    EXPECT_EQ(StringVar::Pool().Count(), 1); // the replaced variable went to its pool
    EXPECT_EQ(bank->GetInt(0), 10);
    // Sending the old variable back here would leave it in the pool and in the bank at once.
    bank->SetVar(0, mine); // the same variable again: nothing goes to the pool
    EXPECT_EQ(IntVar::Pool().Count(), 0);
    EXPECT_EQ(bank->GetInt(0), 10);

    auto popped = bank->PopVar();
    // Popping hands the variable to the caller with its value intact, neither reset nor returned
    // to a pool.
    EXPECT_EQ(popped->GetInt(), 2);
    EXPECT_EQ(bank->GetCount(), 1);
    *bank + popped;
    EXPECT_EQ(bank->GetVar(1), popped); // appended as is
    EXPECT_TRUE(bank->Remove(0));
    // Removal closes the gap, so the variable from index 1 moves down to 0.
    EXPECT_EQ(bank->GetVar(0), popped);
    EXPECT_EQ(mine->GetInt(), 10); // removed, not reset
}

TEST_F(VarBankTest, ObjectKindCarriesEngineObjectsAndOpaqueValues) {
    // An opaque value that supplies its own text through ToString.
    struct ScriptValue : VarObjectValue {
        std::string ToString() const override { return "function: 0x1"; }
    };
    auto obj = std::make_shared<engine::Object>("Npc");
    auto value = std::make_shared<ScriptValue>();
    // An engine object pointer becomes a UnitObject variable and a VarObject an Objects one. The
    // value is wrapped as a pointer to its base type because any_cast matches the exact stored
    // type, and the read below asks for that base pointer.
    auto bank = VarBank::CreateVarBank();
    *bank + obj + VarObject(std::shared_ptr<VarObjectValue>(value));
    EXPECT_EQ(bank->GetType(0), VarType::UnitObject);
    EXPECT_EQ(bank->GetEngineObject(0).get(), obj.get());
    EXPECT_EQ(bank->GetType(1), VarType::Objects);
    auto held = std::any_cast<std::shared_ptr<VarObjectValue>>(bank->GetObject(1));
    EXPECT_EQ(held.get(), value.get());
    EXPECT_THROW(bank->GetInt(1), InvalidCastException);

    auto text = VarBank::CreateVarBank();
    text->AddString("");
    // A String variable cannot keep the object, so it stores the text from the value's ToString.
    text->SetObject(0, bank->GetObject(1));
    EXPECT_EQ(text->GetString(0), "function: 0x1");
}

} // namespace
} // namespace kest
