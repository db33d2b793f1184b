/*
 * Converts between text, numbers and type-erased values, and puts these conversions to use in the
 * kinds of variable that a bank holds. The parsers take a whole string or report failure, which
 * lets a kind fall back to its neutral value. CreateVar with a value gets a variable from the
 * overload without arguments and runs the setter on it. Destroy and DestroyHeld reset the value
 * before handing the variable to the kind's Pool(), so that a waiting variable does not hold on to
 * arrays, objects or callbacks. ObjectVar's typed getters do not convert: they need the exact
 * stored type.
 */
#include "data/VarBankVar.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace kest {

namespace varconv {
namespace {

std::string_view Trim(std::string_view text) {
    // std::isspace is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes from 128 on, hence the cast.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A leading '+' is accepted like '-'; from_chars only knows the latter.
std::string_view SkipPlus(std::string_view text) {
    // "+5" becomes "5", while "+-5" and "++5" keep their plus and fail in from_chars. Without the
    // test of the second character, "+-5" would pass as -5. A lone "+" also stays and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

template <class T>
std::string ShortestText(T value) {
    // NaN and the infinities are spelled out here because to_chars would use its own spelling for
    // them.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same value,
    // so 0.1f gives "0.1". Such text takes at most 24 characters for a double, so the buffer
    // cannot run out.
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
}

} // namespace

bool ParseInteger(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    text = SkipPlus(Trim(text));
    if (text.empty()) {
        return false;
    }
    std::int64_t v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    // The parse must reach the end, so "12a" is refused rather than read as 12. A number beyond
    // int64 shows up as an error in res.ec, and lo and hi then narrow the range: with 0 and 255,
    // "256" fails. On failure `out` keeps its old value.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

bool ParseDouble(std::string_view text, double& out) {
    text = SkipPlus(Trim(text));
    if (text.empty()) {
        return false;
    }
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number outside double's range is an error too, so "1e999" fails instead of turning into
    // infinity.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return false;
    }
    out = v;
    return true;
}

// Parsed as a float directly, because going through a double and a cast would round twice and
// could end on a neighbouring float.
bool ParseFloat(std::string_view text, float& out) {
    text = SkipPlus(Trim(text));
    if (text.empty()) {
        return false;
    }
    float v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return false;
    }
    out = v;
    return true;
}

// Accepts just the two words, in any letter case and with blanks around them: " TRUE " is true,
// while "1" fails and leaves `out` alone.
bool ParseBool(std::string_view text, bool& out) {
    text = Trim(text);
    auto equalsNoCase = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            // Only `a` is lowered, so `b` must be passed in lower case.
            if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
                return false;
            }
        }
        return true;
    };
    if (equalsNoCase(text, "true")) {
        out = true;
        return true;
    }
    if (equalsNoCase(text, "false")) {
        out = false;
        return true;
    }
    return false;
}

std::string Text(std::int64_t value) {
    // An int64 takes at most 20 characters with its sign, so the buffer is large enough.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
}

std::string Text(float value) {
    return ShortestText(value);
}
std::string Text(double value) {
    return ShortestText(value);
}

std::string Text(const engine::Object& value) {
    return value.name() + " (" + std::string(value.TypeName()) + ")";
}

// The pointer form of any_cast gives null unless the stored type is exactly the one asked for, so
// each type needs its own test. An empty holder, a null array and an engine object that is gone
// give empty text.
std::string Text(const VarObject& value) {
    if (!value.has_value()) {
        return std::string();
    }
    if (auto* v = std::any_cast<bool>(&value)) {
        return *v ? "true" : "false";
    }
    if (auto* v = std::any_cast<std::uint8_t>(&value)) {
        // The widening is written out because a bare uint8_t converts equally well to int64, float
        // and double, which would make the call ambiguous.
        return Text(std::int64_t{*v});
    }
    if (auto* v = std::any_cast<std::int16_t>(&value)) {
        return Text(std::int64_t{*v});
    }
    if (auto* v = std::any_cast<std::int32_t>(&value)) {
        return Text(std::int64_t{*v});
    }
    if (auto* v = std::any_cast<std::int64_t>(&value)) {
        return Text(*v);
    }
    if (auto* v = std::any_cast<float>(&value)) {
        return Text(*v);
    }
    if (auto* v = std::any_cast<double>(&value)) {
        return Text(*v);
    }
    if (auto* v = std::any_cast<std::string>(&value)) {
        return *v;
    }
    if (auto* v = std::any_cast<VarBytes>(&value)) {
        return *v ? "byte[" + Text(static_cast<std::int64_t>((*v)->size())) + "]" : std::string();
    }
    if (auto* v = std::any_cast<VarEngineObject>(&value)) {
        auto obj = v->lock();
        return obj ? Text(*obj) : std::string();
    }
    if (auto* v = std::any_cast<std::shared_ptr<VarObjectValue>>(&value)) {
        return *v ? (*v)->ToString() : std::string();
    }
    // Last resort for a type without a test above. The spelling is implementation-defined, so
    // nothing should depend on it.
    return value.type().name();
}

// Cuts towards zero and clamps, since casting a double outside the target's range is undefined.
// With 0 and 255, 3.9 gives 3, -7.5 gives 0 and 300.0 gives 255.
std::int64_t Truncate(double value, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    // Compare in double: hi for int64 is not exactly representable, so >= is the bound.
    if (t <= static_cast<double>(lo)) {
        return lo;
    }
    if (t >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<std::int64_t>(t);
}

// Values beyond float's range become infinities by hand, as the language leaves that cast
// undefined. NaN fails both comparisons and goes through the cast.
float ToFloat(double value) {
    constexpr double maxf = std::numeric_limits<float>::max();
    if (value > maxf) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -maxf) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

bool Alive(const VarEngineObject& obj) {
    return obj.get() != nullptr;
}

} // namespace varconv

// BoolVar

std::shared_ptr<BoolVar> BoolVar::CreateVar(bool value) {
    auto var = CreateVar();
    var->SetBool(value);
    return var;
}

void BoolVar::Destroy() {
    mValue = false;
    ReturnTo(Pool());
}

// For a caller that has the owning pointer at hand, such as VarBank::Clear(): the pointer is
// passed on, whereas Destroy() has only the variable itself.
void BoolVar::DestroyHeld(IVarPtr& held) {
    mValue = false;
    HandTo(Pool(), held);
}

// The thresholds are the 32-bit float nearest to 0.01, widened for doubles.
void BoolVar::SetFloat(float v) {
    // The comparison is strict, so 0.01f itself, negative numbers and NaN give false.
    mValue = v > 0.01f;
}
void BoolVar::SetDouble(double v) {
    // The widened threshold is about 0.0099999998, so a double 0.01 counts as true.
    mValue = v > static_cast<double>(0.01f);
}

void BoolVar::SetString(std::string_view v) {
    bool b = false;
    // `b` is tested as well because parsing "false" also succeeds. Text that is neither word gives
    // false.
    mValue = varconv::ParseBool(v, b) && b;
}

// StringVar

std::shared_ptr<StringVar> StringVar::CreateVar(std::string_view value) {
    auto var = CreateVar();
    var->SetString(value);
    return var;
}

void StringVar::Destroy() {
    mValue.clear();
    ReturnTo(Pool());
}

void StringVar::DestroyHeld(IVarPtr& held) {
    mValue.clear();
    HandTo(Pool(), held);
}

void StringVar::SetBytes(const VarBytes& v, bool, int32_t, int32_t) {
    if (!v || v->empty()) {
        mValue.clear();
    } else {
        // The bytes are taken as characters without a look at their encoding, and zero bytes are
        // kept because the length is passed along.
        mValue.assign(reinterpret_cast<const char*>(v->data()), v->size());
    }
}

void StringVar::SetObject(const VarObject& v) {
    mValue = varconv::Text(v);
}

void StringVar::SetUObject(const VarEngineObject& v) {
    auto obj = v.lock();
    mValue = obj ? varconv::Text(*obj) : std::string();
}

float StringVar::GetFloat() const {
    float f = 0;
    // The whole text must be a number: "1.5" gives 1.5, but "1.5x" gives 0.
    return varconv::ParseFloat(mValue, f) ? f : 0.0f;
}

double StringVar::GetDouble() const {
    double d = 0;
    return varconv::ParseDouble(mValue, d) ? d : 0.0;
}

VarBytes StringVar::GetBytes() const {
    // Empty text gives null rather than an empty array, just as BytesVar::SetString stores null
    // for empty text.
    if (mValue.empty()) {
        return nullptr;
    }
    return std::make_shared<std::vector<std::uint8_t>>(mValue.begin(), mValue.end());
}

// BytesVar

std::shared_ptr<BytesVar> BytesVar::CreateVar(const VarBytes& value) {
    auto var = CreateVar();
    var->SetBytes(value, false, 0, 0);
    return var;
}

void BytesVar::Destroy() {
    mValue.reset();
    ReturnTo(Pool());
}

void BytesVar::DestroyHeld(IVarPtr& held) {
    mValue.reset();
    HandTo(Pool(), held);
}

void BytesVar::SetString(std::string_view v) {
    if (v.empty()) {
        mValue.reset();
    } else {
        mValue = std::make_shared<std::vector<std::uint8_t>>(v.begin(), v.end());
    }
}

// With bdump the variable gets its own array. Otherwise it shares the caller's, and a change made
// on either side is seen by the other.
void BytesVar::SetBytes(const VarBytes& v, bool bdump, int32_t, int32_t) {
    if (!v) {
        mValue.reset();
    } else if (bdump) {
        mValue = std::make_shared<std::vector<std::uint8_t>>(*v);
    } else {
        mValue = v;
    }
}

void BytesVar::SetObject(const VarObject& v) {
    // Nothing is converted: a holder with any type other than VarBytes, even a string, leaves the
    // variable null.
    auto* bytes = std::any_cast<VarBytes>(&v);
    mValue = bytes ? *bytes : nullptr;
}

std::string BytesVar::GetString() const {
    if (!mValue) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(mValue->data()), mValue->size());
}

VarObject BytesVar::GetObject() const {
    // A null array becomes an empty holder, not a holder with a null pointer in it, so has_value()
    // tells whether there is an array.
    return mValue ? VarObject(mValue) : VarObject();
}

// ObjectVar

namespace {

// A number has no null to stand for "nothing", so an empty holder throws. The type must match
// exactly: a stored int32_t read as int64 throws InvalidCastException.
template <class T>
T StrictNumber(const VarObject& value, const char* kind) {
    if (!value.has_value()) {
        throw NullReferenceException(std::string("ObjectVar holds no value to read as ") + kind);
    }
    if (auto* v = std::any_cast<T>(&value)) {
        return *v;
    }
    throw InvalidCastException(std::string("ObjectVar holds ") + value.type().name() + ", not " +
                               kind);
}

// For types with an empty state of their own: an empty holder gives T{}, such as empty text or a
// null array, and only a value of another type throws.
template <class T>
T StrictReference(const VarObject& value, const char* kind) {
    if (!value.has_value()) {
        return T{};
    }
    if (auto* v = std::any_cast<T>(&value)) {
        return *v;
    }
    throw InvalidCastException(std::string("ObjectVar holds ") + value.type().name() + ", not " +
                               kind);
}

} // namespace

std::shared_ptr<ObjectVar> ObjectVar::CreateVar(const VarObject& value) {
    auto var = CreateVar();
    var->SetObject(value);
    return var;
}

void ObjectVar::Destroy() {
    mValue.reset();
    ReturnTo(Pool());
}

void ObjectVar::DestroyHeld(IVarPtr& held) {
    mValue.reset();
    HandTo(Pool(), held);
}

void ObjectVar::SetBytes(const VarBytes& v, bool, int32_t, int32_t) {
    if (v) {
        mValue = v;
    } else {
        // A holder with a null pointer inside would count as a value, and GetInt() would then
        // report a wrong type instead of a missing value.
        mValue.reset();
    }
}

void ObjectVar::SetUObject(const VarEngineObject& v) {
    // The test covers the moment of setting only; varconv::Text locks the stored object again
    // before using it.
    if (varconv::Alive(v)) {
        mValue = v;
    } else {
        mValue.reset();
    }
}

bool ObjectVar::GetBool() const {
    return StrictNumber<bool>(mValue, "bool");
}
std::uint8_t ObjectVar::GetByte() const {
    return StrictNumber<std::uint8_t>(mValue, "byte");
}
std::int16_t ObjectVar::GetShort() const {
    return StrictNumber<std::int16_t>(mValue, "short");
}
std::int32_t ObjectVar::GetInt() const {
    return StrictNumber<std::int32_t>(mValue, "int");
}
std::int64_t ObjectVar::GetInt64() const {
    return StrictNumber<std::int64_t>(mValue, "int64");
}
float ObjectVar::GetFloat() const {
    return StrictNumber<float>(mValue, "float");
}
double ObjectVar::GetDouble() const {
    return StrictNumber<double>(mValue, "double");
}
// A stored number throws here instead of being turned into text; varconv::Text is the converting
// way.
std::string ObjectVar::GetString() const {
    return StrictReference<std::string>(mValue, "string");
}
VarBytes ObjectVar::GetBytes() const {
    return StrictReference<VarBytes>(mValue, "byte array");
}
VarEngineObject ObjectVar::GetUObject() const {
    return StrictReference<VarEngineObject>(mValue, "engine object");
}

// UObjectVar

std::shared_ptr<UObjectVar> UObjectVar::CreateVar(const VarEngineObject& value) {
    auto var = CreateVar();
    var->SetUObject(value);
    return var;
}

void UObjectVar::Destroy() {
    mValue.reset();
    ReturnTo(Pool());
}

void UObjectVar::DestroyHeld(IVarPtr& held) {
    mValue.reset();
    HandTo(Pool(), held);
}

std::string UObjectVar::GetString() const {
    auto obj = mValue.lock();
    // The bare name, whereas StringVar::SetUObject stores the name followed by the type in
    // parentheses.
    return obj ? obj->name() : std::string();
}

// Vector3Var

std::shared_ptr<Vector3Var> Vector3Var::CreateVar(const VarVector3& value) {
    auto var = CreateVar();
    var->SetVector3(value);
    return var;
}

void Vector3Var::Destroy() {
    mValue = {};
    ReturnTo(Pool());
}

void Vector3Var::DestroyHeld(IVarPtr& held) {
    mValue = {};
    HandTo(Pool(), held);
}

// DelegateVar

std::shared_ptr<DelegateVar> DelegateVar::CreateVar(const VarDelegate& value) {
    auto var = CreateVar();
    var->SetDelegate(value);
    return var;
}

void DelegateVar::Destroy() {
    // Without this the pooled variable would hold on to the callback until its next use.
    mValue = nullptr;
    ReturnTo(Pool());
}

void DelegateVar::DestroyHeld(IVarPtr& held) {
    mValue = nullptr;
    HandTo(Pool(), held);
}

} // namespace kest
