// interop/dll_struct.cpp: built-ins of the native structures family (tests in tests/scripts/native/).
// The definition grammar is in native_types.cpp, element access in dll_struct_value.cpp.
#include <windows.h>

#include <memory>
#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "interop/dll_struct_value.h"

namespace {

const DllStruct* StructArg(const ArgumentList& args, int i) {
    const Variant& v = args[i];
    return v.Type() == VariantType::DLLStruct ? v.DllStructValue() : nullptr;
}

// The 1-based number of the element a name (any letter case) or a number selects; 0 when there is none.
int32_t FindElement(const DllStruct& s, const Variant& which) {
    const auto& elements = s.layout->elements;
    if (which.Type() == VariantType::String) {
        std::wstring name(which.ToTextView());
        if (!name.empty()) CharLowerBuffW(name.data(), DWORD(name.size()));
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i].name == name) return int32_t(i + 1);
        return 0;
    }
    int32_t n = which.ToInt32();
    return n >= 1 && size_t(n) <= elements.size() ? n : 0;
}

// The item argument: 0 (the whole element) when omitted or DEFAULT, else the 1-based item number.
int32_t ItemIndex(const ArgumentList& args, int i) {
    if (!args.Has(i) || args[i].Type() == VariantType::Keyword) return 0;
    int32_t index = args[i].ToInt32();
    return index < 1 ? -1 : index;
}

// The checks reading and writing share: 1 not a structure, 5 a bad index, 2 no such element.
int SelectItem(const ArgumentList& args, int indexArg, const DllStruct*& s, int32_t& element, int32_t& index) {
    s = StructArg(args, 0);
    if (!s) return 1;
    index = ItemIndex(args, indexArg);
    if (index < 0) return 5;
    element = FindElement(*s, args[1]);
    return element ? 0 : 2;
}

}  // namespace

// DLLSTRUCTCREATE(definition [, address]): a structure over a new zero-filled block, or over the address.
static int BiDllStructCreate(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    uintptr_t address = 0;
    if (args.Has(1)) {
        address = args[1].ToPtr();
        if (!address) return BuiltinFail(engine, result, 3);
    }
    auto layout = std::make_shared<DllStructLayout>();
    if (int error = ParseStructDefinition(args[0].ToTextView(), *layout)) return BuiltinFail(engine, result, error);
    // A block too large to allocate counts as a bad count: nothing is created.
    if (!MakeDllStructValue(std::move(layout), address, result)) return BuiltinFail(engine, result, 2);
    return kBuiltinDone;
}

// DLLSTRUCTGETDATA(struct, element [, index])
static int BiDllStructGetData(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const DllStruct* s;
    int32_t element, index;
    if (int error = SelectItem(args, 2, s, element, index)) return BuiltinFail(engine, result, error);
    if (int error = ReadDllStructElement(*s, element, index, result)) return BuiltinFail(engine, result, error);
    return kBuiltinDone;
}

// DLLSTRUCTSETDATA(struct, element, value [, index]): the value as stored.
static int BiDllStructSetData(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const DllStruct* s;
    int32_t element, index;
    if (int error = SelectItem(args, 3, s, element, index)) return BuiltinFail(engine, result, error);
    if (int error = WriteDllStructElement(*s, element, index, args[2], result))
        return BuiltinFail(engine, result, error);
    return kBuiltinDone;
}

// DLLSTRUCTGETPTR(struct [, element]): the block's address, or the address of the element's first item.
static int BiDllStructGetPtr(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const DllStruct* s = StructArg(args, 0);
    if (!s) return BuiltinFail(engine, result, 1);
    uintptr_t address = uintptr_t(s->data);
    if (args.Has(1)) {
        int32_t element = FindElement(*s, args[1]);
        if (!element) return BuiltinFail(engine, result, 2);
        address += uintptr_t(s->layout->elements[size_t(element - 1)].offset);
    }
    result = Variant::FromPtr(address);
    return kBuiltinDone;
}

// DLLSTRUCTGETSIZE(struct)
static int BiDllStructGetSize(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const DllStruct* s = StructArg(args, 0);
    if (!s) return BuiltinFail(engine, result, 1);
    result = Variant::FromInt32(s->Size());
    return kBuiltinDone;
}

// ISDLLSTRUCT(value): never sets @error.
static int BiIsDllStruct(ScriptEngine&, ArgumentList& args, Variant& result) {
    result = Variant::FromInt32(StructArg(args, 0) ? 1 : 0);
    return kBuiltinDone;
}

static const BuiltinRow kDllStructRows[] = {
    // name                     min  max handler
    {L"DLLSTRUCTCREATE",      1,   2, BiDllStructCreate},
    {L"DLLSTRUCTGETDATA",     2,   3, BiDllStructGetData},
    {L"DLLSTRUCTGETPTR",      1,   2, BiDllStructGetPtr},
    {L"DLLSTRUCTGETSIZE",     1,   1, BiDllStructGetSize},
    {L"DLLSTRUCTSETDATA",     3,   4, BiDllStructSetData},
    {L"ISDLLSTRUCT",          1,   1, BiIsDllStruct},
};
std::span<const BuiltinRow> DllStructBuiltins() { return kDllStructRows; }
