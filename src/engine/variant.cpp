// engine/variant.cpp: copying and releasing payloads, every conversion between value types, and the
// operators beyond the inline number cases (promotions, texts, binaries, pointers, comparison modes).
#include "engine/variant.h"

#include <windows.h>
#include <oleauto.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

#include "interop/dll_struct_value.h"

// --- Payloads -------------------------------------------------------------------------------------------

Variant Variant::FromString(const KString& text) {
    Variant r;
    r.type_ = VariantType::String;
    r.text_ = KString(text).Detach();
    return r;
}

Variant Variant::FromString(KString&& text) {
    Variant r;
    r.type_ = VariantType::String;
    r.text_ = text.Detach();
    return r;
}

Variant Variant::FromBinary(std::span<const uint8_t> bytes) {
    Variant r;
    r.type_ = VariantType::Binary;
    r.value_.binary = new BinaryData{std::vector<uint8_t>(bytes.begin(), bytes.end())};
    return r;
}

Variant Variant::FromBinary(std::vector<uint8_t>&& bytes) {
    Variant r;
    r.type_ = VariantType::Binary;
    r.value_.binary = new BinaryData{std::move(bytes)};
    return r;
}

Variant Variant::MakeArray(std::span<const int32_t> sizes) {
    Variant r;
    if (ArrayObject::CheckSizes(sizes) != ArrayObject::SizeCheck::Ok) return r;
    r.type_ = VariantType::Array;
    r.value_.array.Create(sizes);
    return r;
}

// A heap VARIANT filled by the system's copy, or null when that copy fails.
static VARIANT* CopyObjectVariant(const VARIANT& source) {
    // Zeroed first: Equal compares Object values byte for byte, padding included.
    auto* copy = new VARIANT;
    std::memset(static_cast<void*>(copy), 0, sizeof(VARIANT));
    VariantInit(copy);
    // The declaration lacks const although the source is only read.
    if (SUCCEEDED(VariantCopy(copy, const_cast<VARIANT*>(&source)))) return copy;
    delete copy;
    return nullptr;
}

Variant Variant::FromObjectCopy(const VARIANT& source) {
    Variant r;
    r.type_ = VariantType::Object;
    r.value_.object = CopyObjectVariant(source);
    return r;
}

Variant Variant::TakeObject(VARIANT& source) {
    Variant r;
    r.type_ = VariantType::Object;
    r.value_.object = new VARIANT(source);
    VariantInit(&source);
    return r;
}

Variant Variant::MakeDefaultKeyword() {
    // 41 is DEFAULT in the keyword table; as a number it is -1.
    static const KString kDefaultName(L"Default");
    Variant r;
    r.type_ = VariantType::Keyword;
    r.value_.keyword = new KeywordValue{41, -1, kDefaultName};
    return r;
}

Variant Variant::FromDllStruct(DllStruct* value) {
    Variant r;
    r.type_ = VariantType::DLLStruct;
    r.value_.dllStruct = value;
    return r;
}

Variant Variant::MakeInteger(int64_t value, IntegerSize size) {
    if (size == IntegerSize::Bits32 || (size == IntegerSize::Auto && value == int32_t(value)))
        return FromInt32(int32_t(uint32_t(uint64_t(value))));
    return FromInt64(value);
}

// Called with the tag and value bits already copied and no cached text.
void Variant::CopyPayloadFrom(const Variant& other) {
    switch (type_) {
    case VariantType::String:
        text_ = other.text_;
        KString::AddRef(text_);
        break;
    case VariantType::Array:
        value_.array.ShareFrom(other.value_.array);
        break;
    case VariantType::Object:
        if (other.value_.object) value_.object = CopyObjectVariant(*other.value_.object);
        break;
    case VariantType::Keyword:
        value_.keyword = new KeywordValue(*other.value_.keyword);
        break;
    case VariantType::Binary:
        value_.binary = new BinaryData(*other.value_.binary);
        break;
    case VariantType::DLLStruct:
        value_.dllStruct = other.value_.dllStruct ? CopyDllStruct(*other.value_.dllStruct) : nullptr;
        break;
    default:
        break;
    }
}

// A copy that owns something: made whole first, then moved in (the source may live inside this value).
void Variant::AssignSlow(const Variant& other) {
    *this = Variant(other);
}

// Releases the payload and the text; the caller resets or forgets the bits.
void Variant::ReleaseSlow() {
    switch (type_) {
    case VariantType::Array:
        value_.array.Release();
        break;
    case VariantType::Object:
        if (value_.object) {
            VariantClear(value_.object);
            delete value_.object;
        }
        break;
    case VariantType::Keyword:
        delete value_.keyword;
        break;
    case VariantType::Binary:
        delete value_.binary;
        break;
    case VariantType::DLLStruct:
        if (value_.dllStruct) DestroyDllStruct(value_.dllStruct);
        break;
    default:
        break;
    }
    KString::Release(text_);
    text_ = nullptr;
}

// --- Text rule for numbers --------------------------------------------------------------------------------

static bool StartsWithHexPrefix(std::wstring_view t) {
    return t.size() >= 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X');
}

static int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The digits after "0x": 0 unless there are 1 to maxDigits of them and nothing else.
static uint64_t ParseHexDigits(std::wstring_view digits, size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return 0;
    uint64_t value = 0;
    for (wchar_t c : digits) {
        int v = HexDigitValue(c);
        if (v < 0) return 0;
        value = (value << 4) | uint64_t(v);
    }
    return value;
}

static int32_t TextToInt32(const wchar_t* text, size_t length) {
    std::wstring_view t(text, length);
    if (StartsWithHexPrefix(t)) return int32_t(uint32_t(ParseHexDigits(t.substr(2), 8)));
    return int32_t(wcstol(text, nullptr, 10));  // clamps to the 32-bit limits
}

static int64_t TextToInt64(const wchar_t* text, size_t length) {
    std::wstring_view t(text, length);
    if (StartsWithHexPrefix(t)) return int64_t(ParseHexDigits(t.substr(2), 16));
    return _wcstoi64(text, nullptr, 10);  // clamps to the 64-bit limits
}

// The C runtime's decimal grammar: [space][sign]digits[.digits][(e|E|d|D)[sign]digits], with no hexadecimal
// or infinity forms. The number is rebuilt in ASCII with the current locale's decimal point, because
// strtod honours the locale while script texts always use ".".
static double TextToDouble(const wchar_t* text, size_t length) {
    std::wstring_view t(text, length);
    if (StartsWithHexPrefix(t)) return double(ParseHexDigits(t.substr(2), 8));
    size_t i = 0;
    while (i < t.size() && iswspace(t[i])) ++i;
    std::string ascii;
    if (i < t.size() && (t[i] == L'+' || t[i] == L'-')) ascii += char(t[i++]);
    size_t digits = 0;
    for (; i < t.size() && t[i] >= L'0' && t[i] <= L'9'; ++i, ++digits) ascii += char(t[i]);
    if (i < t.size() && t[i] == L'.') {
        ascii += std::localeconv()->decimal_point;
        for (++i; i < t.size() && t[i] >= L'0' && t[i] <= L'9'; ++i, ++digits) ascii += char(t[i]);
    }
    if (digits == 0) return 0.0;
    if (i < t.size() && (t[i] == L'e' || t[i] == L'E' || t[i] == L'd' || t[i] == L'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < t.size() && (t[j] == L'+' || t[j] == L'-')) exponent += char(t[j++]);
        size_t start = j;
        for (; j < t.size() && t[j] >= L'0' && t[j] <= L'9'; ++j) exponent += char(t[j]);
        if (j > start) ascii += exponent;
    }
    return std::strtod(ascii.c_str(), nullptr);
}

// --- Conversions ------------------------------------------------------------------------------------------

// A double that C would convert with undefined behaviour gives the x86 "integer indefinite" value.
static int32_t TruncateToInt32(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
}

// Truncation toward zero that forgives representation error: a value within 10 units in the last place
// below the next integer away from zero counts as that integer (2.9999999999999996 gives 3). A value that
// already is an integer is kept as it is: beyond 2^49 the tolerance would otherwise add 1 to it.
static int64_t TolerantTruncate(double v) {
    if (v == 0.0) return 0;
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
    int64_t t = int64_t(v);
    double d = double(t);
    if (d == v) return t;
    uint64_t bits, limitBits;
    double limit = v > 0 ? d + 1.0 : d - 1.0;
    std::memcpy(&bits, &v, sizeof bits);
    std::memcpy(&limitBits, &limit, sizeof limitBits);
    if (bits >= limitBits - 10) return v > 0 ? t + 1 : t - 1;
    return t;
}

// Little-endian value of 1 to maxBytes bytes, else 0.
static uint64_t LittleEndianValue(const std::vector<uint8_t>& bytes, size_t maxBytes) {
    if (bytes.empty() || bytes.size() > maxBytes) return 0;
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

int32_t Variant::ToInt32Slow() const {
    switch (type_) {
    case VariantType::Int64: return int32_t(uint32_t(uint64_t(value_.i64)));
    case VariantType::Double: return TruncateToInt32(value_.dbl);
    case VariantType::String: return TextToInt32(text_ ? text_->chars : L"", text_ ? text_->length : 0);
    case VariantType::Ptr: return int32_t(uint32_t(value_.ptr));
    case VariantType::Bool: return value_.boolean;
    case VariantType::Keyword: return value_.keyword->numeric;
    case VariantType::Binary: return int32_t(uint32_t(LittleEndianValue(value_.binary->bytes, 4)));
    default: return 0;
    }
}

int64_t Variant::ToInt64Slow() const {
    switch (type_) {
    case VariantType::Int64: return value_.i64;
    case VariantType::Double: return TolerantTruncate(value_.dbl);
    case VariantType::String: return TextToInt64(text_ ? text_->chars : L"", text_ ? text_->length : 0);
    case VariantType::Ptr: return int32_t(uint32_t(value_.ptr));  // sign-extended
    case VariantType::Bool: return value_.boolean;
    case VariantType::Binary: return int64_t(LittleEndianValue(value_.binary->bytes, 8));
    default: return 0;  // Keyword included: it is 0 as a 64-bit integer
    }
}

double Variant::ToDoubleSlow() const {
    switch (type_) {
    case VariantType::Int64: return double(value_.i64);
    case VariantType::String: return TextToDouble(text_ ? text_->chars : L"", text_ ? text_->length : 0);
    case VariantType::Bool: return value_.boolean;
    case VariantType::Keyword: return value_.keyword->numeric;
    default: return 0.0;  // Ptr and Binary included
    }
}

bool Variant::ToBoolSlow() const {
    switch (type_) {
    case VariantType::Int64: return value_.i64 != 0;
    case VariantType::Double: return value_.dbl != 0.0;  // NaN is true
    case VariantType::String: return text_ && text_->length > 0;
    case VariantType::Ptr: return value_.ptr != 0;
    case VariantType::Bool: return value_.boolean != 0;
    case VariantType::Binary: return !value_.binary->bytes.empty();
    default: return false;
    }
}

uintptr_t Variant::ToPtr() const {
    switch (type_) {
    case VariantType::Int32:
    case VariantType::Int64:
    case VariantType::Double:
    case VariantType::String: return uintptr_t(uint32_t(uint64_t(ToInt64())));
    case VariantType::Ptr: return value_.ptr;
    default: return 0;
    }
}

// --- Text forms -------------------------------------------------------------------------------------------

static StrRep* DecimalRep(int64_t value) {
    wchar_t buffer[24];
    wchar_t* end = buffer + 24;
    wchar_t* p = end;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        *--p = wchar_t(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = L'-';
    return KString::MakeRep({p, size_t(end - p)});
}

// "%.15g" as the Microsoft C runtime prints it (three-digit exponents such as 1e+020, infinities as
// 1.#INF): _snwprintf is the runtime's own, while swprintf would be the MinGW replacement. The decimal
// point of a non-C locale is put back to ".".
static StrRep* DoubleRep(double value) {
    wchar_t buffer[64];
    int n = _snwprintf(buffer, 63, L"%.15g", value);
    if (n < 0) n = 0;
    buffer[n] = 0;
    for (int i = 0; i < n; ++i) {
        wchar_t c = buffer[i];
        bool keep = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                    c == L'+' || c == L'-' || c == L'#';
        if (!keep) buffer[i] = L'.';
    }
    return KString::MakeRep({buffer, size_t(n)});
}

static const wchar_t kHexDigits[] = L"0123456789ABCDEF";

static StrRep* HexRep(const uint8_t* bytes, size_t count) {
    if (count == 0) return nullptr;
    std::wstring text(2 + 2 * count, L'0');
    text[1] = L'x';
    for (size_t i = 0; i < count; ++i) {
        text[2 + 2 * i] = kHexDigits[bytes[i] >> 4];
        text[3 + 2 * i] = kHexDigits[bytes[i] & 15];
    }
    return KString::MakeRep(text);
}

static StrRep* PtrRep(uint32_t value) {
    wchar_t text[10] = {L'0', L'x'};
    for (int i = 0; i < 8; ++i) text[2 + i] = kHexDigits[(value >> (28 - 4 * i)) & 15];
    return KString::MakeRep({text, 10});
}

std::wstring_view Variant::ToTextView() const {
    if (!text_ && type_ != VariantType::String) {
        switch (type_) {
        case VariantType::Int32: text_ = DecimalRep(value_.i32); break;
        case VariantType::Int64: text_ = DecimalRep(value_.i64); break;
        case VariantType::Double: text_ = DoubleRep(value_.dbl); break;
        case VariantType::Ptr: text_ = PtrRep(uint32_t(value_.ptr)); break;
        case VariantType::Bool: text_ = KString::MakeRep(value_.boolean ? L"True" : L"False"); break;
        case VariantType::Keyword:
            text_ = value_.keyword->name.Rep();
            KString::AddRef(text_);
            break;
        case VariantType::Binary:
            text_ = HexRep(value_.binary->bytes.data(), value_.binary->bytes.size());
            break;
        default: break;  // Array, Reference, Object, DLLStruct: ""
        }
    }
    if (!text_) return {};
    return {text_->chars, size_t(text_->length)};
}

KString Variant::ToText() const {
    ToTextView();
    KString::AddRef(text_);
    return KString::Adopt(text_);
}

// --- Binary -----------------------------------------------------------------------------------------------

static void AppendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// "0x" and an even number of hexadecimal digits is a byte string; any other text is converted to the ANSI
// code page keeping every byte it gives (a double-byte character is two bytes).
static std::vector<uint8_t> TextBytes(std::wstring_view t) {
    std::vector<uint8_t> out;
    if (StartsWithHexPrefix(t) && t.size() % 2 == 0) {
        bool allHex = true;
        for (size_t i = 2; i < t.size() && allHex; ++i) allHex = HexDigitValue(t[i]) >= 0;
        if (allHex) {
            for (size_t i = 2; i < t.size(); i += 2)
                out.push_back(uint8_t(HexDigitValue(t[i]) << 4 | HexDigitValue(t[i + 1])));
            return out;
        }
    }
    if (t.empty()) return out;
    int length = int(t.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, t.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(size_t(bytes));
    auto* target = reinterpret_cast<char*>(out.data());
    WideCharToMultiByte(CP_ACP, 0, t.data(), length, target, bytes, nullptr, nullptr);
    return out;
}

// The bytes ToBinary would give, without changing the value.
static std::vector<uint8_t> BinaryForm(const Variant& v) {
    std::vector<uint8_t> out;
    switch (v.Type()) {
    case VariantType::Int32: AppendLittleEndian(out, uint32_t(v.RawInt32()), 4); break;
    case VariantType::Ptr: AppendLittleEndian(out, v.RawPtr(), 4); break;
    case VariantType::Int64: AppendLittleEndian(out, uint64_t(v.RawInt64()), 8); break;
    case VariantType::Double: {
        uint64_t bits;
        double d = v.RawDouble();
        std::memcpy(&bits, &d, sizeof bits);
        AppendLittleEndian(out, bits, 8);
        break;
    }
    case VariantType::Bool: out.push_back(v.RawBool() ? 1 : 0); break;
    case VariantType::Keyword: AppendLittleEndian(out, uint32_t(v.KeywordPayload().numeric), 4); break;
    case VariantType::String: out = TextBytes(v.ToTextView()); break;
    case VariantType::Binary: out = v.BinaryBytes(); break;
    default: break;  // Array, Reference, Object, DLLStruct: empty
    }
    return out;
}

void Variant::ToBinary() {
    if (type_ == VariantType::Binary) return;
    *this = FromBinary(BinaryForm(*this));
}

// Appends to a Binary value; the bytes may be this value's own.
void Variant::AppendBytes(const std::vector<uint8_t>& bytes) {
    DropText();
    std::vector<uint8_t>& mine = value_.binary->bytes;
    if (&bytes == &mine) {
        size_t n = mine.size();
        mine.resize(2 * n);
        std::memcpy(mine.data() + n, mine.data(), n);
    } else {
        mine.insert(mine.end(), bytes.begin(), bytes.end());
    }
}

// --- Arithmetic -------------------------------------------------------------------------------------------

void Variant::BecomeDouble(double v) {
    Clear();
    type_ = VariantType::Double;
    value_.dbl = v;
}

static uint64_t WrapOp(int op, uint64_t a, uint64_t b) {
    switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    default: return a * b;
    }
}

void Variant::ArithmeticSlow(ArithOp op, const Variant& r) {
    DropText();
    VariantType rt = r.type_;
    int o = int(op);
    switch (type_) {
    case VariantType::Int32:
        if (rt == VariantType::Int32 || rt == VariantType::Int64) {
            // Two 32-bit operands are exact in 64 bits; a 64-bit operand wraps around.
            int64_t result = int64_t(WrapOp(o, uint64_t(int64_t(value_.i32)), uint64_t(r.ToInt64())));
            if (rt == VariantType::Int32 && result == int32_t(result)) {
                value_.i32 = int32_t(result);
            } else {
                type_ = VariantType::Int64;
                value_.i64 = result;
            }
            return;
        }
        break;
    case VariantType::Int64:
        if (rt == VariantType::Int32 || rt == VariantType::Int64) {
            value_.i64 = int64_t(WrapOp(o, uint64_t(value_.i64), uint64_t(r.ToInt64())));
            return;
        }
        break;
    case VariantType::Double:
    case VariantType::String:
    case VariantType::Bool:
        break;
    case VariantType::Keyword:
        if (op == ArithOp::Multiply) return;
        break;
    case VariantType::Binary:
        if (op == ArithOp::Add && rt == VariantType::Binary) {
            AppendBytes(r.value_.binary->bytes);
            return;
        }
        break;
    case VariantType::Ptr:
        if (op != ArithOp::Multiply) {
            uint32_t step = uint32_t(uint64_t(r.ToInt64()));
            uint32_t base = uint32_t(value_.ptr);
            value_.ptr = op == ArithOp::Add ? base + step : base - step;  // 32-bit wrap-around
        }
        return;
    default:
        return;  // Array, Reference, Object, DLLStruct are left unchanged
    }
    // The Double rule: the left operand as a double, the right one through ToDouble.
    double right = r.ToDouble();
    double left = ToDouble();
    double result = op == ArithOp::Add ? left + right : op == ArithOp::Subtract ? left - right : left * right;
    BecomeDouble(result);
}

void Variant::Divide(const Variant& r) {
    switch (type_) {
    case VariantType::Int32:
    case VariantType::Int64:
    case VariantType::String:
    case VariantType::Bool:
    case VariantType::Binary:
    case VariantType::Double: {
        double right = r.ToDouble();
        BecomeDouble(ToDouble() / right);  // IEEE: a zero divisor gives an infinity or NaN
        break;
    }
    default:
        break;
    }
}

namespace {
// How an operand of x ^ y is classified; only Int32, Int64 and Double operands have a class.
struct PowerOperand {
    bool numeric = false;
    bool integer = false;
    bool odd = false;
    double value = 0.0;
};
}  // namespace

static PowerOperand ClassifyPowerOperand(const Variant& v) {
    PowerOperand p;
    switch (v.Type()) {
    case VariantType::Int32:
    case VariantType::Int64: {
        int64_t i = v.ToInt64();
        p = {true, true, (i & 1) != 0, double(i)};
        break;
    }
    case VariantType::Double: {
        double d = v.RawDouble();
        bool integer = std::isfinite(d) && std::trunc(d) == d;
        p = {true, integer, integer && std::fmod(d, 2.0) != 0.0, d};
        break;
    }
    default:
        break;
    }
    return p;
}

static double PowerValue(const Variant& base, const Variant& exponent) {
    const double inf = HUGE_VAL;
    PowerOperand x = ClassifyPowerOperand(base), y = ClassifyPowerOperand(exponent);
    if (y.numeric && y.value == 0.0) return 1.0;
    if (x.numeric && x.value == 0.0 && y.numeric && std::isfinite(y.value)) {
        bool negativeZero = std::signbit(x.value);
        if (y.odd) return y.value < 0 ? (negativeZero ? -inf : inf) : (negativeZero ? -0.0 : 0.0);
        return y.value < 0 ? inf : 0.0;
    }
    if (y.numeric && std::isinf(y.value) && x.numeric && std::isfinite(x.value)) {
        double a = std::fabs(x.value);
        if (a == 1.0) return std::nan("");
        return (a < 1.0) == (y.value > 0) ? 0.0 : inf;
    }
    if (x.numeric && std::isinf(x.value) && y.numeric && std::isfinite(y.value)) {
        if (x.value > 0 || !y.odd) return y.value < 0 ? 0.0 : inf;
        return y.value < 0 ? -0.0 : -inf;
    }
    if (x.numeric && x.value < 0 && y.integer) {
        double r = std::pow(-x.value, y.value);
        return y.odd ? -r : r;
    }
    return std::pow(base.ToDouble(), exponent.ToDouble());
}

void Variant::Power(const Variant& r) { BecomeDouble(PowerValue(*this, r)); }

// Builds the joined text in one allocation, with the layout KString expects.
static StrRep* JoinRep(std::wstring_view a, std::wstring_view b) {
    size_t length = a.size() + b.size();
    if (length == 0) return nullptr;
    size_t bytes = offsetof(StrRep, chars) + (length + 1) * sizeof(wchar_t);
    auto* rep = static_cast<StrRep*>(::operator new(bytes));
    rep->refs = 1;
    rep->length = int32_t(length);
    std::memcpy(rep->chars, a.data(), a.size() * sizeof(wchar_t));
    std::memcpy(rep->chars + a.size(), b.data(), b.size() * sizeof(wchar_t));
    rep->chars[length] = 0;
    return rep;
}

void Variant::Concat(const Variant& r) {
    switch (type_) {
    case VariantType::Binary:
        if (r.type_ == VariantType::Binary) {
            AppendBytes(r.value_.binary->bytes);
            return;
        }
        break;
    case VariantType::Array:
    case VariantType::Reference:
    case VariantType::Object:
    case VariantType::DLLStruct:
        return;
    default:
        break;
    }
    // Both texts stay alive until the joined one exists: r may be this value.
    StrRep* joined = JoinRep(ToTextView(), r.ToTextView());
    Clear();
    type_ = VariantType::String;
    text_ = joined;
}

// --- Comparison -------------------------------------------------------------------------------------------

CompareMode CompareModeOf(VariantType row, VariantType column) {
    using M = CompareMode;
    constexpr M N = M::None, I = M::Int32, L = M::Int64, D = M::Double, S = M::String, P = M::Ptr,
                O = M::Object, B = M::Bool, K = M::Keyword, Y = M::Binary;
    // Rows and columns: Int32 Int64 Double String Array Reference Ptr Object Bool Keyword Binary.
    static constexpr M kModes[11][11] = {
        {I, L, D, D, N, N, P, N, B, N, I},  // Int32
        {L, L, D, D, N, N, P, N, B, N, L},  // Int64
        {D, D, D, D, N, N, N, N, B, N, D},  // Double
        {D, D, D, S, N, N, P, N, B, N, Y},  // String
        {N, N, N, N, N, N, N, N, N, N, N},  // Array
        {N, N, N, N, N, N, N, N, N, N, N},  // Reference
        {P, P, N, P, N, N, P, N, B, N, P},  // Ptr
        {N, N, N, N, N, N, N, O, N, N, N},  // Object
        {B, B, B, B, B, B, B, B, B, N, B},  // Bool: also against Array, Reference and Object
        {N, N, N, N, N, N, N, N, N, K, N},  // Keyword
        {I, L, D, Y, N, N, P, N, B, N, Y},  // Binary
    };
    int r = int(row) - 1, c = int(column) - 1;
    if (r < 0 || r >= 11 || c < 0 || c >= 11) return N;
    return kModes[r][c];
}

// Locale-aware, case-insensitive comparison for the user's default locale: CSTR_LESS_THAN, CSTR_EQUAL,
// CSTR_GREATER_THAN, or 0 when the system refuses.
static int CompareTexts(std::wstring_view a, std::wstring_view b) {
    // An empty text may come with a null pointer, which the system refuses even with a length of 0.
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? CSTR_EQUAL : a.empty() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                          int(b.size()));
}

bool EqualSlow(const Variant& a, const Variant& b) {
    switch (CompareModeOf(a.Type(), b.Type())) {
    case CompareMode::Int32: return a.ToInt32() == b.ToInt32();
    case CompareMode::Int64: return a.ToInt64() == b.ToInt64();
    case CompareMode::Double: return a.ToDouble() == b.ToDouble();
    case CompareMode::String: return CompareTexts(a.ToTextView(), b.ToTextView()) == CSTR_EQUAL;
    case CompareMode::Ptr: return a.ToPtr() == b.ToPtr();
    case CompareMode::Object: {
        const VARIANT* x = a.ObjectVariant();
        const VARIANT* y = b.ObjectVariant();
        return x && y && std::memcmp(x, y, sizeof(VARIANT)) == 0;
    }
    case CompareMode::Bool: return a.ToBool() == b.ToBool();
    case CompareMode::Keyword: return a.KeywordPayload().index == b.KeywordPayload().index;
    case CompareMode::Binary: return BinaryForm(a) == BinaryForm(b);
    default: return false;
    }
}

bool LessSlow(const Variant& a, const Variant& b) {
    switch (CompareModeOf(a.Type(), b.Type())) {
    case CompareMode::Int32:
    case CompareMode::Bool: return a.ToInt32() < b.ToInt32();
    case CompareMode::Int64: return a.ToInt64() < b.ToInt64();
    case CompareMode::Double: return a.ToDouble() < b.ToDouble();
    case CompareMode::String: return CompareTexts(a.ToTextView(), b.ToTextView()) == CSTR_LESS_THAN;
    case CompareMode::Ptr: return a.ToPtr() < b.ToPtr();
    default: return false;
    }
}

bool StrictEqual(const Variant& a, const Variant& b) {
    if (a.Type() == VariantType::Object || b.Type() == VariantType::Object) return false;
    return a.ToTextView() == b.ToTextView();
}
