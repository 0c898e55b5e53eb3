// plugins/plugins.cpp: plug-in libraries: PLUGINOPEN, PLUGINCLOSE and the call path for names that are
// neither user functions nor built-ins (tests in tests/scripts/plugins/). Exports are called through the
// native call routine, which puts ESP back afterwards, so cdecl and stdcall plug-ins both work.
#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/interpreter_lock.h"
#include "engine/script_engine.h"
#include "interop/native_invoke.h"
#include "strings/text_convert.h"

namespace {

// The binary interface with the plug-in: 12-byte function entries and 16-byte values.
struct PluginEntry {
    const char* name;
    int32_t minimum;
    int32_t maximum;
};

struct PluginValue {
    int32_t type;  // 1 Int32, 2 Int64, 3 Double, 4 ANSI string, 5 window handle
    int32_t unused;
    union {
        int32_t i32;
        int64_t i64;
        double dbl;
        const char* text;
        uintptr_t handle;
    };
};
static_assert(sizeof(PluginEntry) == 12 && sizeof(PluginValue) == 16);

struct PluginFunction {
    std::wstring name;  // from the plug-in's ANSI name
    int32_t minimum;
    int32_t maximum;
    FARPROC address;    // null when the library does not export it
};

struct PluginSlot {
    HMODULE module = nullptr;
    FARPROC freeVar = nullptr;
    std::vector<PluginFunction> functions;
};

std::vector<PluginSlot>& Slots() {
    static std::vector<PluginSlot> slots;
    return slots;
}

// Calls an export with the given words, whatever its convention.
NativeInvokeResult CallExport(FARPROC function, std::initializer_list<uint32_t> words) {
    UnlockedInterpreterScope unlocked;
    return InvokeNative(reinterpret_cast<const void*>(function), words.begin(), int32_t(words.size()));
}

uint32_t Word(const void* pointer) { return uint32_t(uintptr_t(pointer)); }

// The plug-in's table, copied: a negative count, a null array or a null name would otherwise crash every
// later call of an unknown name.
void ReadDetails(PluginSlot& slot, FARPROC details) {
    int32_t count = 0;
    const PluginEntry* entries = nullptr;
    CallExport(details, {Word(&count), Word(&entries)});
    if (count <= 0 || !entries) return;
    for (int32_t i = 0; i < count; ++i) {
        const PluginEntry& e = entries[i];
        if (!e.name) continue;
        slot.functions.push_back(
            {AnsiToWide(e.name), e.minimum, e.maximum, GetProcAddress(slot.module, e.name)});
    }
}

PluginValue ToPluginValue(const Variant& v, std::vector<std::string>& texts) {
    PluginValue p{};
    switch (v.Type()) {
    case VariantType::Int64: p.type = 2; p.i64 = v.RawInt64(); break;
    case VariantType::Double: p.type = 3; p.dbl = v.RawDouble(); break;
    case VariantType::String:
        p.type = 4;
        p.text = texts.emplace_back(WideToAnsi(v.ToTextView())).c_str();
        break;
    case VariantType::Ptr: p.type = 5; p.handle = v.RawPtr(); break;
    default: p.type = 1; p.i32 = v.ToInt32(); break;
    }
    return p;
}

Variant FromPluginValue(const PluginValue& p) {
    switch (p.type) {
    case 2: return Variant::FromInt64(p.i64);
    case 3: return Variant::FromDouble(p.dbl);
    case 4: return Variant::FromString(std::wstring_view(p.text ? AnsiToWide(p.text) : std::wstring()));
    case 5: return Variant::FromPtr(p.handle);
    default: return Variant::FromInt32(p.i32);
    }
}

const PluginFunction* FindPluginFunction(const wchar_t* name, const PluginSlot*& owner) {
    for (const PluginSlot& slot : Slots()) {
        for (const PluginFunction& f : slot.functions) {
            if (CompareStringOrdinal(f.name.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) {
                owner = &slot;
                return &f;
            }
        }
    }
    return nullptr;
}

// name(arguments): the first plug-in function of that name in slot order; 133 when there is none, 112
// when the argument count is outside its range.
int CallPlugin(ScriptEngine& engine, const wchar_t* name, int nameColumn, ArgumentList& args, Variant& result) {
    const PluginSlot* slot = nullptr;
    const PluginFunction* f = FindPluginFunction(name, slot);
    if (!f || !f->address) return engine.Fatal(ErrorId::UnknownFunction, nameColumn);
    if (args.Count() < f->minimum || args.Count() > f->maximum)
        return engine.Fatal(ErrorId::WrongArgCount, nameColumn);
    std::vector<std::string> texts;
    texts.reserve(size_t(args.Count()));  // the values point into these strings
    std::vector<PluginValue> values;
    for (int i = 0; i < args.Count(); ++i) values.push_back(ToPluginValue(args[i], texts));
    PluginValue* returned = nullptr;
    int32_t error = 0, extended = 0;
    CallExport(f->address, {uint32_t(args.Count()), Word(values.data()), Word(&returned), Word(&error),
                            Word(&extended)});
    if (returned) {
        result = FromPluginValue(*returned);
        if (slot->freeVar) CallExport(slot->freeVar, {Word(returned)});
    }
    if (error || extended) return BuiltinFail(engine, result, error, extended, std::move(result));
    return kBuiltinDone;
}

}  // namespace

// PLUGINOPEN(file): the plug-in's handle (its slot index), or -1.
static int BiPluginOpen(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    HMODULE module = LoadLibraryA(WideToAnsi(args[0].ToTextView()).c_str());
    FARPROC details = module ? GetProcAddress(module, "KX3_GetPluginDetails") : nullptr;
    if (!details) {
        if (module) FreeLibrary(module);
        result = Variant::FromInt32(-1);
        return kBuiltinDone;
    }
    std::vector<PluginSlot>& slots = Slots();
    size_t index = 0;
    while (index < slots.size() && slots[index].module) ++index;
    if (index == slots.size()) slots.emplace_back();
    PluginSlot& slot = slots[index];
    slot.module = module;
    slot.freeVar = GetProcAddress(module, "KX3_FreeVar");
    ReadDetails(slot, details);
    engine.pluginCall = CallPlugin;
    result = Variant::FromInt32(int32_t(index));
    return kBuiltinDone;
}

// PLUGINCLOSE(handle): 1 when a plug-in was unloaded, else 0; the handle must be a number.
static int BiPluginClose(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::vector<PluginSlot>& slots = Slots();
    result = Variant::FromInt32(0);
    if (!args[0].IsNumber()) return kBuiltinDone;
    int64_t index = args[0].ToInt64();
    if (index < 0 || uint64_t(index) >= slots.size() || !slots[size_t(index)].module) return kBuiltinDone;
    FreeLibrary(slots[size_t(index)].module);
    slots[size_t(index)] = PluginSlot{};
    result = Variant::FromInt32(1);
    return kBuiltinDone;
}

static const BuiltinRow kPluginRows[] = {
    // name                min  max handler
    {L"PLUGINCLOSE",     1,   1, BiPluginClose},
    {L"PLUGINOPEN",      1,   1, BiPluginOpen},
};
std::span<const BuiltinRow> PluginBuiltins() { return kPluginRows; }
