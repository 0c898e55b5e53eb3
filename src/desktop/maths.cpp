// desktop/maths.cpp: the numeric built-ins: elementary functions, rounding, remainders, the seeded
// random generator and the 32-bit bit operations. Nothing here may trap: the integer remainders of the
// most negative value by -1 and shifts or rotations by any count are answered without a CPU fault.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "desktop/maths_random.h"
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"

uint32_t RandomGenerator::NextWord() {
    if (!seeded_) Seed(uint32_t(std::time(nullptr)));
    return uint32_t(engine_());
}

RandomGenerator& ProcessRandom() {
    static RandomGenerator generator;
    return generator;
}

namespace {

int SetDouble(Variant& result, double value) {
    result.SetDouble(value);
    return kBuiltinDone;
}

int SetInt(Variant& result, int32_t value) {
    result.SetInt32(value);
    return kBuiltinDone;
}

// The integer nearest below 2^63 in magnitude: NaN gives 0 and values beyond the Int64 range give its
// limits, where a plain conversion would be undefined.
int64_t SaturatingInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

// Forces a value to double precision: the x87 unit would otherwise keep intermediate results in 80 bits,
// and ROUND is defined by what double arithmetic gives.
double InDouble(double value) {
    volatile double stored = value;
    return stored;
}

// --- Elementary functions -------------------------------------------------------------------------------

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Abs(double x) { return std::fabs(x); }

// ABS, SIN, COS, TAN, ASIN, ACOS, ATAN, EXP, LOG, SQRT: a Double; domain errors give the maths
// library's NaN or infinity and set no error.
template <double (*Function)(double)>
int BiUnaryMath(ScriptEngine&, ArgumentList& args, Variant& result) {
    return SetDouble(result, Function(ArgDouble(args, 0)));
}

// CEILING(value), FLOOR(value): Int64
int BiCeiling(ScriptEngine&, ArgumentList& args, Variant& result) {
    result.SetInt64(SaturatingInt64(std::ceil(ArgDouble(args, 0))));
    return kBuiltinDone;
}
int BiFloor(ScriptEngine&, ArgumentList& args, Variant& result) {
    result.SetInt64(SaturatingInt64(std::floor(ArgDouble(args, 0))));
    return kBuiltinDone;
}

// Halves go away from zero: floor(v * f + 0.5) / f, or ceil(v * f - 0.5) / f for negative values.
double RoundHalfAway(double value, double factor) {
    double scaled = InDouble(value * factor);
    double rounded = value >= 0 ? std::floor(InDouble(scaled + 0.5)) : std::ceil(InDouble(scaled - 0.5));
    return InDouble(rounded / factor);
}

// ROUND(value [, decimals]): Int64 with one argument, Double with two
int BiRound(ScriptEngine&, ArgumentList& args, Variant& result) {
    double value = ArgDouble(args, 0);
    if (!args.Has(1)) {
        result.SetInt64(SaturatingInt64(RoundHalfAway(value, 1.0)));
        return kBuiltinDone;
    }
    return SetDouble(result, RoundHalfAway(value, std::pow(10.0, ArgInt32(args, 1))));
}

// MOD(a, b): Int32 remainder for two Int32, Int64 remainder for two integers, else the floating
// remainder (a NaN for b = 0). Remainders keep the sign of a. The CPU faults on the most negative value
// divided by -1, whose remainder is 0.
int BiMod(ScriptEngine&, ArgumentList& args, Variant& result) {
    const Variant& a = args[0];
    const Variant& b = args[1];
    auto isInteger = [](const Variant& v) {
        return v.Type() == VariantType::Int32 || v.Type() == VariantType::Int64;
    };
    if (a.Type() == VariantType::Int32 && b.Type() == VariantType::Int32 && b.RawInt32() != 0)
        return SetInt(result, b.RawInt32() == -1 ? 0 : a.RawInt32() % b.RawInt32());
    if (isInteger(a) && isInteger(b) && b.ToInt64() != 0) {
        int64_t divisor = b.ToInt64();
        result.SetInt64(divisor == -1 ? 0 : a.ToInt64() % divisor);
        return kBuiltinDone;
    }
    return SetDouble(result, std::fmod(a.ToDouble(), b.ToDouble()));
}

// --- Random numbers -------------------------------------------------------------------------------------

// The integer draw of RANDOM: min + draw mod m, where m is the width of the range plus one while the
// width is below 134217727 and the width itself from there on (where the maximum stops being drawn).
int RandomInteger(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t low = ArgInt32(args, 0), high = ArgInt32(args, 1);
    int32_t width = int32_t(uint32_t(high) - uint32_t(low));  // the difference as 32-bit arithmetic has it
    if (low >= high || width <= 0) return BuiltinFail(engine, result, 1);
    int64_t modulus = width < 134217727 ? int64_t(width) + 1 : width;
    return SetInt(result, int32_t(low + ProcessRandom().NextInt31() % modulus));
}

// RANDOM([min [, max [, integer flag]]]): no argument a unit double; one, a unit double times it; two or
// three, a Double or (flag 1) Int32 between min and max.
int BiRandom(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    RandomGenerator& random = ProcessRandom();
    if (args.Count() == 0) return SetDouble(result, random.NextUnit());
    if (args.Count() == 1) {
        double scale = ArgDouble(args, 0);
        if (!(scale > 0)) return BuiltinFail(engine, result, 1);
        return SetDouble(result, random.NextUnit() * scale);
    }
    if (args[0].Type() == VariantType::String || args[1].Type() == VariantType::String)
        return BuiltinFail(engine, result, 1);
    if (args.Has(2) && ArgInt32(args, 2) == 1) return RandomInteger(engine, args, result);
    double low = ArgDouble(args, 0), high = ArgDouble(args, 1);
    if (!(low < high)) return BuiltinFail(engine, result, 1);
    return SetDouble(result, low + random.NextUnit() * (high - low));
}

// SRANDOM(seed): the same seed gives the same sequence
int BiSRandom(ScriptEngine&, ArgumentList& args, Variant&) {
    ProcessRandom().Seed(uint32_t(ArgInt32(args, 0)));
    return kBuiltinDone;
}

// --- Bit operations -------------------------------------------------------------------------------------

enum class BitOp { And, Or, Xor };

// BITAND, BITOR, BITXOR(a, b, ...): the operation over all arguments, left to right
template <BitOp Op>
int BiBitFold(ScriptEngine&, ArgumentList& args, Variant& result) {
    uint32_t value = uint32_t(ArgInt32(args, 0));
    for (int i = 1; i < args.Count(); ++i) {
        uint32_t next = uint32_t(ArgInt32(args, i));
        value = Op == BitOp::And ? value & next : Op == BitOp::Or ? value | next : value ^ next;
    }
    return SetInt(result, int32_t(value));
}

// BITNOT(value)
int BiBitNot(ScriptEngine&, ArgumentList& args, Variant& result) {
    return SetInt(result, ~ArgInt32(args, 0));
}

// BITSHIFT(value, shift): an arithmetic right shift by shift mod 32, or for a negative shift a left
// shift by -shift mod 32.
int BiBitShift(ScriptEngine&, ArgumentList& args, Variant& result) {
    int32_t value = ArgInt32(args, 0);
    int32_t shift = ArgInt32(args, 1);
    if (shift >= 0) return SetInt(result, value >> (shift % 32));
    uint32_t count = (0u - uint32_t(shift)) % 32;  // negating in unsigned arithmetic is defined for INT_MIN
    return SetInt(result, int32_t(uint32_t(value) << count));
}

// BITROTATE(value [, shift [, size]]): rotates the low 8 ("B"), 16 ("W", the default) or 32 ("D") bits
// left by shift (a negative shift rotates right); the bits above the size stay.
int BiBitRotate(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t value = ArgInt32(args, 0);
    int32_t shift = args.Has(1) && args[1].Type() != VariantType::Keyword ? ArgInt32(args, 1) : 1;
    int bits = 16;
    if (args.Has(2) && args[2].Type() != VariantType::Keyword && !args[2].ToTextView().empty()) {
        switch (args[2].ToTextView()[0]) {
        case L'B': case L'b': bits = 8; break;
        case L'W': case L'w': bits = 16; break;
        case L'D': case L'd': bits = 32; break;
        default: return BuiltinFail(engine, result, 1);
        }
    }
    int count = int(((int64_t(shift) % bits) + bits) % bits);
    if (count == 0) return SetInt(result, value);
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t low = uint32_t(value) & mask;
    uint32_t rotated = ((low << count) | (low >> (bits - count))) & mask;
    return SetInt(result, int32_t((uint32_t(value) & ~mask) | rotated));
}

}  // namespace

static const BuiltinRow kMathRows[] = {
    // name              min  max handler
    {L"ABS",           1,   1, BiUnaryMath<Abs>},
    {L"ACOS",          1,   1, BiUnaryMath<Acos>},
    {L"ASIN",          1,   1, BiUnaryMath<Asin>},
    {L"ATAN",          1,   1, BiUnaryMath<Atan>},
    {L"BITAND",        2, 255, BiBitFold<BitOp::And>},
    {L"BITNOT",        1,   1, BiBitNot},
    {L"BITOR",         2, 255, BiBitFold<BitOp::Or>},
    {L"BITROTATE",     1,   3, BiBitRotate},
    {L"BITSHIFT",      2,   2, BiBitShift},
    {L"BITXOR",        2, 255, BiBitFold<BitOp::Xor>},
    {L"CEILING",       1,   1, BiCeiling},
    {L"COS",           1,   1, BiUnaryMath<Cos>},
    {L"EXP",           1,   1, BiUnaryMath<Exp>},
    {L"FLOOR",         1,   1, BiFloor},
    {L"LOG",           1,   1, BiUnaryMath<Log>},
    {L"MOD",           2,   2, BiMod},
    {L"RANDOM",        0,   3, BiRandom},
    {L"ROUND",         1,   2, BiRound},
    {L"SIN",           1,   1, BiUnaryMath<Sin>},
    {L"SQRT",          1,   1, BiUnaryMath<Sqrt>},
    {L"SRANDOM",       1,   1, BiSRandom},
    {L"TAN",           1,   1, BiUnaryMath<Tan>},
};
std::span<const BuiltinRow> MathBuiltins() { return kMathRows; }
