// tests/unit/variant_test.cpp: the script value: conversions, text forms, operators, comparison modes,
// binaries, and the sharing of texts and array storage between copies.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/variant.h"

namespace {

// One-line builders for each kind of Variant keep the rows of the tables below short; each wraps
// the matching factory of Variant.
Variant I32(int32_t v) { return Variant::FromInt32(v); }
Variant I64(int64_t v) { return Variant::FromInt64(v); }
Variant Dbl(double v) { return Variant::FromDouble(v); }
Variant Str(const wchar_t* v) { return Variant::FromString(v); }
Variant Boolean(bool v) { return Variant::FromBool(v); }
Variant Ptr(uintptr_t v) { return Variant::FromPtr(v); }
Variant Bin(std::vector<uint8_t> v) { return Variant::FromBinary(std::move(v)); }
Variant Kw() { return Variant::MakeDefaultKeyword(); }
// A one-dimension array of two elements; MakeArray takes the size of each dimension.
Variant Arr() { return Variant::MakeArray({2}); }
// An Object wrapping a VARIANT that holds the 32-bit integer 5. The whole struct is zeroed first,
// so two calls produce byte-identical VARIANTs, padding included.
Variant Obj() {
    VARIANT v;
    std::memset(static_cast<void*>(&v), 0, sizeof v);  // Equal compares the whole VARIANT
    v.vt = VT_I4;
    v.lVal = 5;
    return Variant::TakeObject(v);
}

// The text form as a std::wstring, so expectations can compare it with wide literals and print it
// on failure.
std::wstring Text(const Variant& v) { return v.ToText().str(); }

// Takes the Variant by value, so ToBinary converts a copy and leaves the caller's value untouched.
// It then returns the bytes of that converted copy.
std::vector<uint8_t> Bytes(Variant v) {
    v.ToBinary();
    return v.BinaryBytes();
}

// Equal doubles, telling -0.0 from 0.0 and taking NaN as equal to NaN.
bool SameDouble(double a, double b) {
    // NaN never equals itself under ==, so a NaN expectation passes only when both sides are NaN.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // 0.0 == -0.0 holds under ==, so the sign bit is compared as well; Power of -0.0 to the 3rd
    // must give -0.0, not 0.0.
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

// A Variant is 16 bytes and starts as Int32 0. Clear returns a value of any type to that same
// state, whose text is "0".
TEST(VariantLayout, SixteenBytesAndDefaultIsInt32Zero) {
    static_assert(sizeof(Variant) == 16);
    Variant v;
    EXPECT_EQ(v.Type(), VariantType::Int32);
    EXPECT_EQ(v.RawInt32(), 0);
    v = Str(L"x");
    v.Clear();
    EXPECT_EQ(v.Type(), VariantType::Int32);
    EXPECT_EQ(Text(v), L"0");
}

// Each row holds one value and the result every conversion must give. A null text skips the text
// check; the NaN row uses this, because its text form is not pinned here.
TEST(VariantConvert, ConversionTable) {
    struct Row {
        Variant value;
        int32_t i32;
        int64_t i64;
        double dbl;
        bool truth;
        const wchar_t* text;
    };
    // Traces: Int64 2^40+7 keeps only its low 32 bits as Int32, giving 7. -2.7 truncates toward
    // zero to -2. NaN gives the lowest Int32 and Int64. Strings convert from their leading number
    // ("12abc" is 12), yet "0" is true, being non-empty text. Ptr 0xFFFFFFFF is -1 for both
    // integer widths but 0.0 as Double. Binaries read little-endian: {01,02} is 0x0201, and five
    // bytes give 0 as Int32 but fit Int64.
    const Row rows[] = {
        {I32(-5), -5, -5, -5.0, true, L"-5"},
        {I64((int64_t(1) << 40) + 7), 7, (int64_t(1) << 40) + 7, 1099511627783.0, true, L"1099511627783"},
        {Dbl(-2.7), -2, -2, -2.7, true, L"-2.7"},
        {Dbl(NAN), INT32_MIN, INT64_MIN, NAN, true, nullptr},
        {Str(L"12abc"), 12, 12, 12.0, true, L"12abc"},
        {Str(L"0"), 0, 0, 0.0, true, L"0"},
        {Str(L""), 0, 0, 0.0, false, L""},
        {Arr(), 0, 0, 0.0, false, L""},
        {Variant::FromReference(nullptr), 0, 0, 0.0, false, L""},
        {Ptr(0xFFFFFFFF), -1, -1, 0.0, true, L"0xFFFFFFFF"},
        {Obj(), 0, 0, 0.0, false, L""},
        {Boolean(true), 1, 1, 1.0, true, L"True"},
        {Boolean(false), 0, 0, 0.0, false, L"False"},
        {Kw(), -1, 0, -1.0, false, L"Default"},
        {Bin({0x01, 0x02}), 0x0201, 0x0201, 0.0, true, L"0x0102"},
        {Bin({1, 2, 3, 4, 5}), 0, 0x0504030201, 0.0, true, L"0x0102030405"},
        {Bin({}), 0, 0, 0.0, false, L""},
    };
    for (const Row& row : rows) {
        // The rows carry no index, so the trace names each row's type and text on any failure
        // inside the loop.
        SCOPED_TRACE(testing::Message() << "type " << int(row.value.Type()) << " text " << Text(row.value));
        EXPECT_EQ(row.value.ToInt32(), row.i32);
        EXPECT_EQ(row.value.ToInt64(), row.i64);
        // Compared through SameDouble so that the NaN row can pass.
        EXPECT_TRUE(SameDouble(row.value.ToDouble(), row.dbl)) << row.value.ToDouble();
        EXPECT_EQ(row.value.ToBool(), row.truth);
        if (row.text) {
            EXPECT_EQ(Text(row.value), row.text);
        }
    }
}

// The string-to-number rule on its own. A hex prefix counts only at the very start. Leading blanks
// are skipped before decimals. A decimal too large for 32 bits clamps for Int32 but not for Int64.
TEST(VariantConvert, TextRuleForNumbers) {
    struct Row {
        const wchar_t* text;
        int32_t i32;
        int64_t i64;
        double dbl;
    };
    // Traces: "0XFFFFFFFF" fills 8 hex digits, so Int32 wraps to -1 while Int64 and Double read
    // 4294967295. Nine digits give 0 for Int32 and Double but still convert for Int64. The top bit
    // makes Int64 INT64_MIN. A malformed prefix such as "0x" or "0x1G" gives 0 everywhere. Int32
    // and Int64 stop at the point, so "1.5e3" is 1 there but 1500 as Double. "inf" is not read as
    // infinity.
    const Row rows[] = {
        {L"0xff", 255, 255, 255.0},
        {L"0XFFFFFFFF", -1, 4294967295LL, 4294967295.0},
        {L"0x100000000", 0, 4294967296LL, 0.0},                       // 9 digits: too many for 32 bits
        {L"0x8000000000000000", 0, INT64_MIN, 0.0},
        {L"0x10000000000000000", 0, 0, 0.0},                          // 17 digits
        {L"0x", 0, 0, 0.0},
        {L"0x1G", 0, 0, 0.0},
        {L" 0x10", 0, 0, 0.0},                                        // the prefix must come first
        {L" \t12", 12, 12, 12.0},
        {L"-12abc", -12, -12, -12.0},
        {L"99999999999", INT32_MAX, 99999999999LL, 99999999999.0},   // clamped to 32 bits
        {L"-99999999999999999999", INT32_MIN, INT64_MIN, -1e20},
        {L"1.5e3", 1, 1, 1500.0},
        {L"1d2", 1, 1, 100.0},                                        // the runtime's Fortran exponent
        {L".5", 0, 0, 0.5},
        {L"1e", 1, 1, 1.0},
        {L"inf", 0, 0, 0.0},
        {L"abc", 0, 0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Variant v = Str(row.text);
        EXPECT_EQ(v.ToInt32(), row.i32);
        EXPECT_EQ(v.ToInt64(), row.i64);
        // No row here is NaN, so exact == on the doubles is enough.
        EXPECT_EQ(v.ToDouble(), row.dbl);
    }
}

// The test switches to a German locale, whose decimal separator is a comma. Reading and writing
// numbers must still use '.'. The test asserts that the locale exists, then restores the saved
// one.
TEST(VariantConvert, DecimalPointIgnoresLocale) {
    // setlocale returns a pointer into runtime storage that the next call may overwrite. The name
    // is therefore copied into a std::string before the switch.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "German"), nullptr);
    EXPECT_EQ(Str(L"1.5").ToDouble(), 1.5);
    EXPECT_EQ(Text(Dbl(2.25)), L"2.25");
    // The C locale is process-wide, so the restore keeps later tests from running under German
    // number formatting.
    std::setlocale(LC_ALL, saved.c_str());
}

// Doubles print with 15 significant digits, so 0.1+0.2 shows as 0.3 and 1/3 as fifteen 3s. The
// 16-digit 1234567890123456 switches to exponent form, rounded to 15 digits. A Ptr prints as 0x
// followed by eight uppercase hex digits.
TEST(VariantConvert, TextOfNumbers) {
    const struct {
        Variant value;
        const wchar_t* text;
    } rows[] = {
        {Dbl(0.1 + 0.2), L"0.3"},
        {Dbl(1.0 / 3), L"0.333333333333333"},
        {Dbl(2.0), L"2"},
        {Dbl(-0.0), L"-0"},
        {Dbl(1e20), L"1e+020"},  // the Microsoft C runtime's three-digit exponent
        {Dbl(1e-5), L"1e-005"},
        {Dbl(1234567890123456.0), L"1.23456789012346e+015"},
        {I32(INT32_MIN), L"-2147483648"},
        {I64(INT64_MIN), L"-9223372036854775808"},
        {Ptr(255), L"0x000000FF"},
    };
    for (const auto& row : rows) EXPECT_EQ(Text(row.value), row.text);
}

// ToInt64 of a double forgives a tiny shortfall: the double just below 3 becomes 3, and the one
// just below 1 becomes 1. 2.9999999999999 lies far enough off to truncate to 2, and 2.5 truncates
// to 2. The out-of-range 1e300 gives INT64_MIN.
TEST(VariantConvert, TolerantTruncationAndPtr) {
    const struct {
        double value;
        int64_t expected;
    } rows[] = {
        {2.9999999999999996, 3},
        {-2.9999999999999996, -3},
        {0.99999999999999989, 1},
        {2.9999999999999, 2},
        {2.5, 2},
        {-0.0, 0},
        {1125899906842624.0, 1125899906842624LL},  // 2^50 is an integer already and stays one
        {1e300, INT64_MIN},
    };
    for (const auto& row : rows) EXPECT_EQ(Dbl(row.value).ToInt64(), row.expected) << row.value;
    EXPECT_EQ(Dbl(2.9999999999999996).ToInt32(), 2);  // plain truncation for 32 bits

    // ToPtr keeps the low 32 bits: -1 becomes 0xFFFFFFFF and 2^32+5 becomes 5. A double rounds
    // tolerantly as in ToInt64. A string reads its hex prefix. A Bool gives 0, unlike its ToInt32
    // of 1.
    EXPECT_EQ(I32(-1).ToPtr(), 0xFFFFFFFFu);
    EXPECT_EQ(I64((int64_t(1) << 32) + 5).ToPtr(), 5u);
    EXPECT_EQ(Dbl(2.9999999999999996).ToPtr(), 3u);
    EXPECT_EQ(Str(L"0x10").ToPtr(), 16u);
    EXPECT_EQ(Ptr(0xDEADBEEF).ToPtr(), 0xDEADBEEFu);
    EXPECT_EQ(Boolean(true).ToPtr(), 0u);
}

// Auto picks Int32 when the value fits, so 5 stays Int32 while 2^31, one past INT32_MAX, becomes
// Int64. Bits32 keeps the low 32 bits of 2^32|7, giving 7. Bits64 forces Int64 even for 5.
TEST(VariantConvert, MakeInteger) {
    Variant a = Variant::MakeInteger(5, IntegerSize::Auto);
    Variant b = Variant::MakeInteger(int64_t(1) << 31, IntegerSize::Auto);
    Variant c = Variant::MakeInteger((int64_t(1) << 32) | 7, IntegerSize::Bits32);
    Variant d = Variant::MakeInteger(5, IntegerSize::Bits64);
    EXPECT_EQ(a.Type(), VariantType::Int32);
    EXPECT_EQ(b.Type(), VariantType::Int64);
    EXPECT_EQ(c.Type(), VariantType::Int32);
    EXPECT_EQ(c.RawInt32(), 7);
    EXPECT_EQ(d.Type(), VariantType::Int64);
}

namespace {
// The operators under test. Neg ignores the right operand, and Cat joins text.
enum class Op { Add, Sub, Mul, Div, Neg, Cat };

// Applies the operator in place to l, so each row's result is read back from its left value.
void Apply(Variant& l, Op op, const Variant& r) {
    switch (op) {
    case Op::Add: l.Add(r); break;
    case Op::Sub: l.Subtract(r); break;
    case Op::Mul: l.Multiply(r); break;
    case Op::Div: l.Divide(r); break;
    case Op::Neg: l.Negate(); break;
    case Op::Cat: l.Concat(r); break;
    }
}
}  // namespace

// Each row gives a left operand, an operator and a right operand, then the type and text the left
// value must hold afterwards. Int32 overflow widens to Int64 (INT32_MAX+1 gives 2147483648). Int64
// overflow wraps (INT64_MAX*2 gives -2). A string, Bool, keyword or Ptr operand makes the sum a
// Double: "abc"+1 is 1, and 5+Ptr(7) is 5 because the Ptr reads as 0.0.
TEST(VariantArithmetic, OperatorTable) {
    using T = VariantType;
    // More traces: Default+1 is Double 0, since Default reads as -1, yet Default*2 and Default/2
    // stay Default. Ptr sums wrap modulo 2^32 (0xFFFFFFFF+1 is 0) and round a double operand
    // tolerantly (16+2.9999999999999996 is 0x13). Ptr*2 and Ptr/2 leave it unchanged. Division
    // always gives a Double, and 1/0 prints as 1.#INF. An Array ignores every operator.
    const struct {
        Variant left;
        Op op;
        Variant right;
        VariantType type;
        const wchar_t* text;
    } rows[] = {
        {I32(INT32_MAX), Op::Add, I32(1), T::Int64, L"2147483648"},
        {I32(INT32_MAX), Op::Mul, I32(2), T::Int64, L"4294967294"},
        {I32(INT32_MIN), Op::Sub, I32(1), T::Int64, L"-2147483649"},
        {I32(5), Op::Sub, I32(7), T::Int32, L"-2"},
        {I32(1), Op::Add, I64(2), T::Int64, L"3"},
        {I64(INT64_MAX), Op::Add, I32(1), T::Int64, L"-9223372036854775808"},
        {I64(INT64_MAX), Op::Mul, I64(2), T::Int64, L"-2"},
        {I64(3), Op::Sub, I32(5), T::Int64, L"-2"},
        {I64(3), Op::Add, Dbl(0.5), T::Double, L"3.5"},
        {Dbl(0.1), Op::Add, Dbl(0.2), T::Double, L"0.3"},
        {Str(L"10"), Op::Add, I32(5), T::Double, L"15"},
        {Str(L"abc"), Op::Add, I32(1), T::Double, L"1"},
        {Str(L"0x10"), Op::Add, I32(0), T::Double, L"16"},
        {Str(L" 12"), Op::Add, I32(0), T::Double, L"12"},
        {Boolean(true), Op::Add, I32(1), T::Double, L"2"},
        {I32(5), Op::Add, Ptr(7), T::Double, L"5"},
        {Kw(), Op::Add, I32(1), T::Double, L"0"},
        {Kw(), Op::Mul, I32(2), T::Keyword, L"Default"},
        {Bin({1}), Op::Add, Bin({2}), T::Binary, L"0x0102"},
        {Bin({1}), Op::Sub, Bin({2}), T::Double, L"0"},
        {Bin({1}), Op::Mul, I32(3), T::Double, L"0"},
        {Ptr(0xFFFFFFFF), Op::Add, I32(1), T::Ptr, L"0x00000000"},
        {Ptr(0), Op::Sub, I32(1), T::Ptr, L"0xFFFFFFFF"},
        {Ptr(16), Op::Add, Dbl(2.9999999999999996), T::Ptr, L"0x00000013"},
        {Ptr(16), Op::Mul, I32(2), T::Ptr, L"0x00000010"},
        {Arr(), Op::Add, I32(1), T::Array, L""},
        {I32(7), Op::Div, I32(2), T::Double, L"3.5"},
        {I32(6), Op::Div, I32(3), T::Double, L"2"},
        {I32(1), Op::Div, I32(0), T::Double, L"1.#INF"},
        {Str(L"9"), Op::Div, Str(L"3"), T::Double, L"3"},
        {Kw(), Op::Div, I32(2), T::Keyword, L"Default"},
        {Ptr(8), Op::Div, I32(2), T::Ptr, L"0x00000008"},
        {I32(INT32_MIN), Op::Neg, I32(0), T::Int64, L"2147483648"},
        {I64(INT64_MIN), Op::Neg, I32(0), T::Int64, L"-9223372036854775808"},
        {Boolean(true), Op::Neg, I32(0), T::Double, L"-1"},
        {Str(L"3"), Op::Neg, I32(0), T::Double, L"-3"},
        {Kw(), Op::Neg, I32(0), T::Keyword, L"Default"},
        {Str(L"1"), Op::Cat, Str(L"2"), T::String, L"12"},
        {I32(1), Op::Cat, I32(2), T::String, L"12"},
        {Boolean(true), Op::Cat, Str(L""), T::String, L"True"},
        {Bin({1}), Op::Cat, Bin({2}), T::Binary, L"0x0102"},
        {Bin({1}), Op::Cat, I32(5), T::String, L"0x015"},
        {Dbl(1.5), Op::Cat, Kw(), T::String, L"1.5Default"},
        {Arr(), Op::Cat, Str(L"x"), T::Array, L""},
    };
    for (const auto& row : rows) {
        // A copy, because the rows are const and every operator changes its left operand.
        Variant left = row.left;
        Text(left);  // a stale cached text must not survive the operation
        Apply(left, row.op, row.right);
        SCOPED_TRACE(testing::Message() << "expecting " << row.text);
        EXPECT_EQ(left.Type(), row.type);
        EXPECT_EQ(Text(left), row.text);
    }
}

// The operand may be the very Variant being changed, and the result must match using a separate
// copy: "ab" joined to itself gives "abab", {7,8} plus itself doubles the bytes, and 21+21 stays
// Int32 42.
TEST(VariantArithmetic, OperandMayBeItself) {
    Variant s = Str(L"ab");
    s.Concat(s);
    EXPECT_EQ(Text(s), L"abab");
    Variant b = Bin({7, 8});
    b.Add(b);
    EXPECT_EQ(Text(b), L"0x07080708");
    Variant n = I32(21);
    n.Add(n);
    EXPECT_EQ(n.RawInt32(), 42);
}

// Power always yields a Double, and the rows pin its edge cases. 0^0 and NaN^0 are 1. A negative
// base with a fractional exponent is NaN. A zero base with a negative exponent is +inf, except
// -0.0 to an odd negative power, which gives -inf. A base of -1 to +inf is NaN.
TEST(VariantArithmetic, PowerSpecialCases) {
    const double inf = HUGE_VAL;
    const struct {
        Variant x, y;
        double expected;
    } rows[] = {
        {I32(2), I32(3), 8.0},
        {I32(-2), I32(3), -8.0},
        {I32(-2), I32(2), 4.0},
        {I32(-8), Dbl(1.0 / 3), NAN},
        {I32(0), I32(0), 1.0},
        {Dbl(NAN), I32(0), 1.0},
        {I32(0), I32(-1), inf},
        {I32(0), I32(-2), inf},
        {Dbl(-0.0), I32(-1), -inf},
        {Dbl(-0.0), I32(3), -0.0},
        {Dbl(-0.0), I32(2), 0.0},
        {Dbl(0.5), Dbl(inf), 0.0},
        {Dbl(0.5), Dbl(-inf), inf},
        {I32(2), Dbl(inf), inf},
        {I32(2), Dbl(-inf), 0.0},
        {I32(-1), Dbl(inf), NAN},
        {Dbl(inf), I32(-1), 0.0},
        {Dbl(inf), I32(2), inf},
        {Dbl(-inf), I32(3), -inf},
        {Dbl(-inf), I32(-3), -0.0},
        {Dbl(-inf), I32(2), inf},
        {Str(L"2"), I32(3), 8.0},
    };
    for (const auto& row : rows) {
        Variant x = row.x;
        x.Power(row.y);
        EXPECT_EQ(x.Type(), VariantType::Double);
        EXPECT_TRUE(SameDouble(x.RawDouble(), row.expected))
            << Text(row.x) << " ^ " << Text(row.y) << " gave " << x.RawDouble();
    }
    // Each call raises the value already stored, so two calls compute 64, not 2^(3^2) = 512.
    Variant chain = I32(2);  // (2 ^ 3) ^ 2
    chain.Power(I32(3));
    chain.Power(I32(2));
    EXPECT_EQ(chain.RawDouble(), 64.0);
}

// CompareModeOf maps a pair of operand types to the representation used for comparing them. The
// table is not symmetric: Bool against Array or Object compares as Bool, while Array or Object
// against Bool gets None. Int32 against Binary uses Int32, Binary against Int64 uses Int64, and
// String against Binary uses Binary.
TEST(VariantCompare, ModeTableSpotChecks) {
    using T = VariantType;
    using M = CompareMode;
    const struct {
        VariantType row, column;
        CompareMode mode;
    } rows[] = {
        {T::Int32, T::Int64, M::Int64}, {T::Int32, T::Binary, M::Int32}, {T::Binary, T::Int64, M::Int64},
        {T::String, T::Int32, M::Double}, {T::String, T::String, M::String},
        {T::String, T::Binary, M::Binary}, {T::Ptr, T::Double, M::None}, {T::Int64, T::Ptr, M::Ptr},
        {T::Bool, T::Array, M::Bool},
        {T::Array, T::Bool, M::None}, {T::Bool, T::Object, M::Bool}, {T::Object, T::Bool, M::None},
        {T::Reference, T::Bool, M::None}, {T::Bool, T::Keyword, M::None}, {T::Object, T::Object, M::Object},
        {T::Keyword, T::Keyword, M::Keyword}, {T::Array, T::Array, M::None}, {T::DLLStruct, T::Bool, M::None},
        {T::Bool, T::DLLStruct, M::None}, {VariantType(0), T::Int32, M::None},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompareModeOf(row.row, row.column), row.mode) << int(row.row) << "," << int(row.column);
}

// Less is called both ways, so "greater" means Less(b, a). The swapped call uses the mode of the
// swapped pair, which lets a row be both equal and greater, as true against "abc" is. Equal
// ignores case for texts. StrictEqual holds for 1 against "1" and 1.0 against 1, but not for "1.0"
// against 1 or "abc" against "ABC".
TEST(VariantCompare, EqualLessAndStrictEqual) {
    const struct {
        Variant a, b;
        bool equal, less, greater, strict;
    } rows[] = {
        {Str(L"abc"), Str(L"ABC"), true, false, false, false},
        {I32(1), Str(L"1"), true, false, false, true},
        {Str(L"1.0"), I32(1), true, false, false, false},
        {Dbl(1.0), I32(1), true, false, false, true},
        {Dbl(1.5), Str(L"1.50"), true, false, false, false},
        {I32(2), I32(10), false, true, false, false},
        {Str(L"2"), Str(L"10"), false, false, true, false},  // texts compare as texts
        {Str(L"2"), I32(10), false, true, false, false},     // a number on one side compares numbers
        {Dbl(NAN), Dbl(NAN), false, false, false, true},  // unequal numbers, identical texts
        {I32(-1), I64(0), false, true, false, false},
        {Ptr(0xFFFFFFFF), I32(1), false, false, true, false},  // unsigned
        {Boolean(true), Str(L"abc"), true, false, true, false},  // Bool mode: "abc" is 0 as Int32
        {Boolean(false), Arr(), true, false, false, false},    // the Bool row compares with an Array ...
        {Arr(), Boolean(false), false, false, false, false},   // ... the mirrored pair does not
        {Arr(), Arr(), false, false, false, true},
        {Kw(), Kw(), true, false, false, true},
        {Bin({1, 0, 0, 0}), I32(1), true, false, false, false},
        {Str(L"0x0102"), Bin({1, 2}), true, false, false, true},
        {Obj(), Obj(), true, false, false, false},  // equal VARIANTs, but == never holds for Objects
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << Text(row.a) << " vs " << Text(row.b));
        EXPECT_EQ(Equal(row.a, row.b), row.equal);
        EXPECT_EQ(Less(row.a, row.b), row.less);
        EXPECT_EQ(Less(row.b, row.a), row.greater);
        EXPECT_EQ(StrictEqual(row.a, row.b), row.strict);
    }
}

// And, Or and Not yield a Bool from each operand's truth. "0" is non-empty text and NaN is true,
// so And gives true. Default and "" are both false, so Or gives false, and Not of that gives true.
TEST(VariantCompare, Logic) {
    Variant v = Str(L"0");
    v.And(Dbl(NAN));
    EXPECT_EQ(v.Type(), VariantType::Bool);
    EXPECT_TRUE(v.RawBool());
    v = Kw();
    v.Or(Str(L""));
    EXPECT_FALSE(v.RawBool());
    v.Not();
    EXPECT_TRUE(v.RawBool());
}

// ToBinary writes numbers little-endian at their own width: 4 bytes for Int32 and Ptr, 8 for Int64
// and Double, 1 for Bool. Default becomes four 0xFF bytes. Text with 0x and an even number of hex
// digits decodes to those bytes; other text keeps its characters as bytes. Empty text, an Array
// and an Object give no bytes.
TEST(VariantBinary, ToBinaryTable) {
    using B = std::vector<uint8_t>;
    const struct {
        Variant value;
        B bytes;
    } rows[] = {
        {I32(0x01020304), {4, 3, 2, 1}},
        {Ptr(0xA0B0C0D0), {0xD0, 0xC0, 0xB0, 0xA0}},
        {I64(0x0102030405060708), {8, 7, 6, 5, 4, 3, 2, 1}},
        {Dbl(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {Boolean(true), {1}},
        {Kw(), {0xFF, 0xFF, 0xFF, 0xFF}},
        {Str(L"0x0aFF"), {0x0A, 0xFF}},
        {Str(L"0x"), {}},
        {Str(L"0xABC"), {'0', 'x', 'A', 'B', 'C'}},  // odd digit count: converted as text
        {Str(L"0xZZ"), {'0', 'x', 'Z', 'Z'}},
        {Str(L"abc"), {'a', 'b', 'c'}},
        {Str(L""), {}},
        {Arr(), {}},
        {Obj(), {}},
        {Bin({9, 8}), {9, 8}},
    };
    for (const auto& row : rows) EXPECT_EQ(Bytes(row.value), row.bytes) << Text(row.value);
}

// Runs only when the ANSI code page is 936, because the expected bytes are that code page's
// encoding. Each of these characters takes two bytes, and none may be dropped.
TEST(VariantBinary, DoubleByteTextKeepsEveryByte) {
    if (GetACP() != 936) GTEST_SKIP() << "needs code page 936";
    // Two Chinese characters are four bytes in GBK; all of them are kept.
    EXPECT_EQ(Bytes(Str(L"\x4E2D\x6587")), (std::vector<uint8_t>{0xD6, 0xD0, 0xCE, 0xC4}));
    // A mixed text: the one-byte 'a' comes first, then the two bytes of the second character.
    EXPECT_EQ(Bytes(Str(L"a\x4E2D")), (std::vector<uint8_t>{'a', 0xD6, 0xD0}));
}

// Copies of a string Variant share one reference-counted text. The KString holds one reference and
// each Variant another, so the count is three while b lives and two once it is gone. Both Variants
// also read from the same text buffer.
TEST(VariantSharing, StringCopiesShareTheText) {
    KString text(L"hello");
    Variant a = Variant::FromString(text);
    {
        Variant b = a;
        EXPECT_EQ(text.Rep()->refs, 3);
        EXPECT_EQ(b.ToTextView().data(), a.ToTextView().data());
    }
    EXPECT_EQ(text.Rep()->refs, 2);
    // Moving hands over the reference, so the count stays 2 and the source is left as the default
    // Int32 0.
    Variant moved = std::move(a);
    EXPECT_EQ(a.Type(), VariantType::Int32);
    EXPECT_EQ(a.RawInt32(), 0);
    EXPECT_EQ(text.Rep()->refs, 2);
    Variant& alias = moved;
    moved = alias;  // self-assignment changes nothing
    EXPECT_EQ(Text(moved), L"hello");
    EXPECT_EQ(text.Rep()->refs, 2);
}

// Array storage is shared on copy and split on the first Write through either copy. After b
// writes, each holds its own storage with a share count of 1, and a still reads its 1.
TEST(VariantSharing, ArrayCopyOnWrite) {
    Variant a = Variant::MakeArray({3});
    EXPECT_EQ(a.Array().Read(1).Type(), VariantType::String);  // untouched elements read as ""
    EXPECT_EQ(Text(a.Array().Read(1)), L"");
    a.Array().Write(0) = I32(1);
    Variant b = a;
    EXPECT_EQ(a.Array().ShareCount(), 2);
    b.Array().Write(0) = I32(2);
    EXPECT_EQ(a.Array().ShareCount(), 1);
    EXPECT_EQ(b.Array().ShareCount(), 1);
    EXPECT_EQ(a.Array().Read(0).RawInt32(), 1);
    EXPECT_EQ(b.Array().Read(0).RawInt32(), 2);

    // The old value is released only after the element has been copied out of it.
    a = a.Array().Read(0);
    EXPECT_EQ(a.Type(), VariantType::Int32);
    EXPECT_EQ(a.RawInt32(), 1);
}

// CheckSizes limits the product of sizes to 16777216 elements, so 65536*257 = 16842752 is too
// large. It allows at most 64 dimensions, reports a zero size as BadSize and an empty list as
// NoDimensions.
TEST(VariantSharing, ArraySizesAndSubscripts) {
    using C = ArrayObject::SizeCheck;
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>{16777216}), C::Ok);
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>{16777217}), C::TooLarge);
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>{65536, 257}), C::TooLarge);
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>(65, 1)), C::TooManyDimensions);
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>(64, 1)), C::Ok);
    EXPECT_EQ(ArrayObject::CheckSizes(std::vector<int32_t>{2, 0}), C::BadSize);
    EXPECT_EQ(ArrayObject::CheckSizes({}), C::NoDimensions);
    // A rejected size yields no array: MakeArray returns the default Int32 value.
    EXPECT_EQ(Variant::MakeArray({0}).Type(), VariantType::Int32);

    Variant m = Variant::MakeArray({2, 3});
    ArrayObject& array = m.Array();
    // The element count is the product of the sizes, 2*3 = 6. FlatIndex is row-major, so {1,2}
    // maps to 1*3+2 = 5 and {1,0} to 3.
    EXPECT_EQ(array.ElementCount(), 6);
    EXPECT_EQ(array.FlatIndex(std::vector<int32_t>{1, 2}), 5);  // the last subscript varies fastest
    EXPECT_EQ(array.FlatIndex(std::vector<int32_t>{1, 0}), 3);
    // Subscripts are zero-based and checked per dimension: 2 is past the first size and -1 is
    // negative. A list shorter than the dimension count also gives -1.
    EXPECT_EQ(array.FlatIndex(std::vector<int32_t>{2, 0}), -1);
    EXPECT_EQ(array.FlatIndex(std::vector<int32_t>{0, -1}), -1);
    EXPECT_EQ(array.FlatIndex(std::vector<int32_t>{0}), -1);
    // Element gives nullptr for an out-of-range subscript, here column 3 of a three-column array.
    EXPECT_EQ(array.Element(std::vector<int32_t>{0, 3}, true), nullptr);
}

// Resize keeps elements at the same subscripts, not the same flat positions. Going from 2x2 to
// 3x3, element (1,0) moves from flat 2 to flat 3, and new places read as empty text.
TEST(VariantSharing, ResizeKeepsCommonElements) {
    Variant a = Variant::MakeArray({2, 2});
    for (int i = 0; i < 4; ++i) a.Array().Write(i) = I32(i + 1);
    Variant before = a;  // shares the old storage, which must not change
    ASSERT_TRUE(a.Array().Resize(std::vector<int32_t>{3, 3}));
    const wchar_t* expected[] = {L"1", L"2", L"", L"3", L"4", L"", L"", L"", L""};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Text(a.Array().Read(i)), expected[i]) << i;
    // The shared copy still reads 4 at its old flat index 3, so the resize built new storage
    // rather than changing the shared one.
    EXPECT_EQ(Text(before.Array().Read(3)), L"4");

    ASSERT_TRUE(a.Array().Resize(std::vector<int32_t>{1, 2}));  // unshared: elements are moved
    EXPECT_EQ(Text(a.Array().Read(1)), L"2");
    // A zero size makes Resize fail.
    EXPECT_FALSE(a.Array().Resize(std::vector<int32_t>{0}));
    ASSERT_TRUE(a.Array().Resize(std::vector<int32_t>{4}));  // another dimension count keeps nothing
    EXPECT_EQ(Text(a.Array().Read(0)), L"");
    EXPECT_EQ(a.Array().DimensionCount(), 1);
}
