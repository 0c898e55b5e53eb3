// engine/type_builtins.cpp: built-ins of the value types family: type tests, the type name, and the
// conversions to text, pointer, binary and numbers (INT, NUMBER, DEC with their size choices).
#include <windows.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"

namespace {

bool IsType(const Variant& v, VariantType t) { return v.Type() == t; }

int ResultFlag(Variant& result, bool flag) {
    result.SetInt32(flag ? 1 : 0);
    return kBuiltinDone;
}

bool HasHexPrefix(std::wstring_view text) {
    return text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// INT's size choice without a size argument: by the form of the value.
IntegerSize SizeFromValue(const Variant& value) {
    switch (value.Type()) {
    case VariantType::String: {
        std::wstring_view text = value.ToTextView();
        if (!HasHexPrefix(text)) return IntegerSize::Auto;
        return text.size() <= 10 ? IntegerSize::Bits32 : IntegerSize::Bits64;
    }
    case VariantType::Ptr: return IntegerSize::Bits32;
    case VariantType::Binary:
        return value.BinaryBytes().size() <= 4 ? IntegerSize::Bits32 : IntegerSize::Bits64;
    default: return IntegerSize::Auto;
    }
}

IntegerSize SizeFromFlag(int32_t flag) {
    return flag == 1 ? IntegerSize::Bits32 : flag == 2 ? IntegerSize::Bits64 : IntegerSize::Auto;
}

bool IsExistingWindow(const Variant& value) {
    return value.Type() == VariantType::Ptr && IsWindow(reinterpret_cast<HWND>(value.RawPtr()));
}

// --- Type tests -----------------------------------------------------------------------------------------

int BiIsArray(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::Array));
}
int BiIsBinary(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::Binary));
}
int BiIsBool(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::Bool));
}
int BiIsKeyword(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::Keyword));
}
int BiIsString(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::String));
}
int BiIsPtr(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsType(args[0], VariantType::Ptr));
}
int BiIsNumber(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, args[0].IsNumber());
}

// ISINT: an integer type, or a Double equal to its truncation.
int BiIsInt(ScriptEngine&, ArgumentList& args, Variant& result) {
    const Variant& v = args[0];
    bool integral = IsType(v, VariantType::Int32) || IsType(v, VariantType::Int64) ||
                    (IsType(v, VariantType::Double) && v.RawDouble() == std::trunc(v.RawDouble()));
    return ResultFlag(result, integral);
}

// ISFLOAT: only a Double with a fractional part.
int BiIsFloat(ScriptEngine&, ArgumentList& args, Variant& result) {
    const Variant& v = args[0];
    return ResultFlag(result, IsType(v, VariantType::Double) && v.RawDouble() != std::trunc(v.RawDouble()));
}

int BiIsHwnd(ScriptEngine&, ArgumentList& args, Variant& result) {
    return ResultFlag(result, IsExistingWindow(args[0]));
}

// VARGETTYPE(value): the type's name, "Unknown" for a tag outside the table.
int BiVarGetType(ScriptEngine&, ArgumentList& args, Variant& result) {
    static const wchar_t* const kNames[] = {L"Int32", L"Int64", L"Double", L"String", L"Array", L"Reference",
                                            L"Ptr", L"Object", L"Bool", L"Keyword", L"Binary", L"DLLStruct"};
    int tag = int(args[0].Type());
    result = Variant::FromString(tag >= 1 && tag <= 12 ? kNames[tag - 1] : L"Unknown");
    return kBuiltinDone;
}

// --- Conversions ----------------------------------------------------------------------------------------

int BiString(ScriptEngine&, ArgumentList& args, Variant& result) {
    result = Variant::FromString(args[0].ToText());
    return kBuiltinDone;
}

int BiPtr(ScriptEngine&, ArgumentList& args, Variant& result) {
    result = Variant::FromPtr(args[0].ToPtr());
    return kBuiltinDone;
}

// HWND(value): the Ptr of an existing window; Ptr 0 with @error 1 otherwise.
int BiHwnd(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    uintptr_t handle = args[0].ToPtr();
    if (!IsWindow(reinterpret_cast<HWND>(handle)))
        return BuiltinFail(engine, result, 1, 0, Variant::FromPtr(0));
    result = Variant::FromPtr(handle);
    return kBuiltinDone;
}

int BiBinary(ScriptEngine&, ArgumentList& args, Variant& result) {
    result = args[0];
    result.ToBinary();
    return kBuiltinDone;
}

// INT(value [, size]): size 1 is 32 bits, 2 is 64 bits, anything else the smallest that holds the value.
int BiInt(ScriptEngine&, ArgumentList& args, Variant& result) {
    IntegerSize size = args.Has(1) ? SizeFromFlag(ArgInt32(args, 1)) : SizeFromValue(args[0]);
    result = Variant::MakeInteger(args[0].ToInt64(), size);
    return kBuiltinDone;
}

// NUMBER(value [, flag]): flags 1 and 2 as INT's sizes, 3 a Double; otherwise numbers stay as they are,
// a text with "." or a lower-case "e" becomes a Double and anything else goes through INT.
int BiNumber(ScriptEngine&, ArgumentList& args, Variant& result) {
    const Variant& value = args[0];
    int32_t flag = args.Has(1) ? ArgInt32(args, 1) : 0;
    if (flag == 1 || flag == 2) {
        result = Variant::MakeInteger(value.ToInt64(), SizeFromFlag(flag));
    } else if (flag == 3) {
        result = Variant::FromDouble(value.ToDouble());
    } else if (value.IsNumber()) {
        result = value;
    } else if (value.ToTextView().find_first_of(L".e") != std::wstring_view::npos) {
        result = Variant::FromDouble(value.ToDouble());
    } else {
        IntegerSize size = args.Has(1) ? IntegerSize::Auto : SizeFromValue(value);
        result = Variant::MakeInteger(value.ToInt64(), size);
    }
    return kBuiltinDone;
}

// DEC(hex text [, flag]): the whole text as up to 16 hexadecimal digits; 0 with @error 1 otherwise.
// Flag 1 gives Int32, 2 Int64, 3 a Double with the same 64 bits, other flags the smallest integer;
// without a flag, texts shorter than 9 characters give Int32.
int BiDec(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    KString textHolder = ArgText(args, 0);
    std::wstring_view text = textHolder.view();
    uint64_t value = 0;
    bool valid = text.size() <= 16;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        valid = digit >= 0;
        value = (value << 4) | uint64_t(digit & 15);
    }
    if (!valid) value = 0;
    int32_t flag = args.Has(1) ? ArgInt32(args, 1) : 0;
    if (args.Has(1) && flag == 3) {
        double d;
        std::memcpy(&d, &value, sizeof d);
        result = Variant::FromDouble(d);
    } else {
        IntegerSize size = args.Has(1) ? SizeFromFlag(flag)
                                       : (text.size() < 9 ? IntegerSize::Bits32 : IntegerSize::Bits64);
        result = Variant::MakeInteger(int64_t(value), size);
    }
    if (!valid) engine.SetErrorValue(1, false);
    return kBuiltinDone;
}

const BuiltinRow kTypeRows[] = {
    // name               min  max handler
    {L"BINARY",         1,   1, BiBinary},
    {L"DEC",            1,   2, BiDec},
    {L"HWND",           1,   1, BiHwnd},
    {L"INT",            1,   2, BiInt},
    {L"ISARRAY",        1,   1, BiIsArray},
    {L"ISBINARY",       1,   1, BiIsBinary},
    {L"ISBOOL",         1,   1, BiIsBool},
    {L"ISFLOAT",        1,   1, BiIsFloat},
    {L"ISHWND",         1,   1, BiIsHwnd},
    {L"ISINT",          1,   1, BiIsInt},
    {L"ISKEYWORD",      1,   1, BiIsKeyword},
    {L"ISNUMBER",       1,   1, BiIsNumber},
    {L"ISPTR",          1,   1, BiIsPtr},
    {L"ISSTRING",       1,   1, BiIsString},
    {L"NUMBER",         1,   2, BiNumber},
    {L"PTR",            1,   1, BiPtr},
    {L"STRING",         1,   1, BiString},
    {L"VARGETTYPE",     1,   1, BiVarGetType},
};

}  // namespace

std::span<const BuiltinRow> TypeBuiltins() { return kTypeRows; }
