// interop/dll_call.cpp: built-ins of the native calls family: DLLCALL, DLLCALLADDRESS, DLLOPEN and
// DLLCLOSE (tests in tests/scripts/native/). Values convert in native_values.cpp; the call itself is the
// x86 routine of native_invoke.cpp. The callback built-ins live in dll_callback.cpp.
#include <windows.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/interpreter_lock.h"
#include "engine/script_engine.h"
#include "interop/dll_struct_value.h"
#include "interop/interop_internal.h"
#include "interop/native_invoke.h"
#include "interop/native_values.h"
#include "strings/text_convert.h"

namespace {

// --- Library handles ------------------------------------------------------------------------------------

// Libraries opened by DLLOPEN for the whole process; a handle is the slot number plus 1 and an emptied
// slot is reused by the next open.
class DllHandleTable {
public:
    int32_t Open(HMODULE module) {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = module;
                return int32_t(i + 1);
            }
        slots_.push_back(module);
        return int32_t(slots_.size());
    }
    HMODULE Get(int64_t handle) const {
        return handle >= 1 && uint64_t(handle) <= slots_.size() ? slots_[size_t(handle - 1)] : nullptr;
    }
    bool Close(int64_t handle) {
        HMODULE module = Get(handle);
        if (!module) return false;
        slots_[size_t(handle - 1)] = nullptr;
        FreeLibrary(module);
        return true;
    }

private:
    std::vector<HMODULE> slots_;
};

DllHandleTable& Libraries() {
    static DllHandleTable table;
    return table;
}

// A library loaded by file name for one call only.
struct ScopedLibrary {
    HMODULE module = nullptr;
    ~ScopedLibrary() {
        if (module) FreeLibrary(module);
    }
};

// --- The call worker ------------------------------------------------------------------------------------

constexpr int kMaxWords = 32;

struct PreparedCall {
    NativeArg result;
    CallConvention convention = CallConvention::Stdcall;
    int32_t argCount = 0;
    std::array<NativeArg, kMaxWords> args;
    std::array<uint32_t, kMaxWords> words{};
    int32_t wordCount = 0;
};

// Steps 1 to 3: the pairs, the return type and each parameter type. Returns 0 or the @error code.
int ParseSignature(const ArgumentList& args, int firstPair, PreparedCall& call) {
    int pairValues = args.Count() - firstPair;
    if (pairValues % 2) return 4;
    if (!ParseReturnType(args[firstPair - 2].ToTextView(), call.result.type, call.convention)) return 2;
    call.argCount = pairValues / 2;
    int32_t words = 0;
    for (int i = 0; i < call.argCount; ++i) {
        NativeType& type = call.args[size_t(i)].type;
        if (!ParseNativeType(args[firstPair + 2 * i].ToTextView(), type)) return 1;
        const Variant& value = args[firstPair + 2 * i + 1];
        if (type.kind == NativeKind::Struct && !type.byRef) {
            if (value.Type() != VariantType::DLLStruct) return 5;
            words += (value.DllStructValue()->Size() + 3) / 4;
        } else {
            words += type.slotSize / 4;
        }
        if (words > kMaxWords) return 1;  // no room for more arguments: refused without calling
    }
    return 0;
}

// Step 5: the argument words, first argument first. A by-value structure is copied in, zero-padded to
// its last word; a by-reference argument passes the address of its slot.
void FillWords(const ArgumentList& args, int firstPair, PreparedCall& call) {
    uint32_t* words = call.words.data();
    int32_t n = 0;
    for (int i = 0; i < call.argCount; ++i) {
        NativeArg& arg = call.args[size_t(i)];
        const Variant& value = args[firstPair + 2 * i + 1];
        if (arg.type.kind == NativeKind::Struct && !arg.type.byRef) {
            const DllStruct& s = *value.DllStructValue();
            int32_t count = (s.Size() + 3) / 4;
            std::memset(words + n, 0, size_t(count) * 4);
            std::memcpy(words + n, s.data, size_t(s.Size()));
            n += count;
            continue;
        }
        FillNativeArg(arg, value);
        // "struct*" passes the structure's address itself, not the address of a slot holding it.
        if (arg.type.byRef && arg.type.kind != NativeKind::Struct) {
            words[n++] = uint32_t(uintptr_t(&arg.slot));
        } else {
            std::memcpy(words + n, &arg.slot, size_t(arg.type.slotSize));
            n += arg.type.slotSize / 4;
        }
    }
    call.wordCount = n;
}

void StoreResult(const NativeInvokeResult& r, NativeArg& result) {
    if (!result.type.byRef && result.type.kind == NativeKind::Float) {
        float f = float(r.st0);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        result.slot = bits;
    } else if (!result.type.byRef && result.type.kind == NativeKind::Double) {
        std::memcpy(&result.slot, &r.st0, 8);
    } else if (result.type.slotSize == 8) {
        result.slot = r.Int64();
    } else {
        result.slot = r.eax;
    }
}

// Step 7: element 0 the return value, element i argument i after the call.
Variant BuildResultArray(const ArgumentList& args, int firstPair, const PreparedCall& call) {
    Variant array = Variant::MakeArray({call.argCount + 1});
    ArrayObject& elements = array.Array();
    if (call.result.type.kind != NativeKind::None) elements.Write(0) = NativeArgToVariant(call.result, false);
    for (int i = 0; i < call.argCount; ++i) {
        const NativeArg& arg = call.args[size_t(i)];
        const Variant& value = args[firstPair + 2 * i + 1];
        Variant& element = elements.Write(i + 1);
        if (arg.type.kind == NativeKind::Struct)
            element = value.Type() == VariantType::DLLStruct ? value : Variant::FromPtr(value.ToPtr());
        else if (arg.type.kind == NativeKind::Dispatch)
            // The callee keeps the caller's reference: the element takes its own, unless a by-reference
            // slot now holds another interface, which the callee handed over.
            element = NativeArgToVariant(arg, !arg.type.byRef || arg.slot == arg.passedSlot);
        else
            element = NativeArgToVariant(arg, false);
    }
    return array;
}

// The function of a DLLCALL: a name (retried with "A" appended) or an ordinal of 1 to 65535; a value
// beyond 16 bits would be read by GetProcAddress as the address of a name.
FARPROC FindFunction(HMODULE module, const Variant& function) {
    if (function.Type() == VariantType::String) {
        std::string name = WideToAnsi(function.ToTextView());
        if (FARPROC found = GetProcAddress(module, name.c_str())) return found;
        name += 'A';
        return GetProcAddress(module, name.c_str());
    }
    int64_t ordinal = function.ToInt64();
    if (ordinal < 1 || ordinal > 65535) return nullptr;
    return GetProcAddress(module, MAKEINTRESOURCEA(WORD(ordinal)));
}

int RunCall(ScriptEngine& engine, const ArgumentList& args, int firstPair, const void* function,
            PreparedCall& call, Variant& result) {
    FillWords(args, firstPair, call);
    NativeInvokeResult r;
    {
        ActivateInterpreterLock();
        UnlockedInterpreterScope unlocked;  // callbacks on threads of the callee may run meanwhile
        r = InvokeNative(function, call.words.data(), call.wordCount);
    }
    if (!r.StackMatches(call.convention, call.wordCount)) return StackCorrupted(engine);
    StoreResult(r, call.result);
    result = BuildResultArray(args, firstPair, call);
    return kBuiltinDone;
}

}  // namespace

// A callee that left the stack elsewhere than its convention says may have damaged anything: the
// report is made and the process ends at once, with no further script code and no exit functions.
[[noreturn]] int StackCorrupted(ScriptEngine& engine) {
    engine.Fatal(ErrorId::StackCorrupted, -1);
    // Also when the report was not shown (inside a dynamic evaluation): never the exit code of a success.
    ExitProcess(UINT(engine.optSetExitCode ? kErrorExitCodeBase + int32_t(ErrorId::StackCorrupted) : 1));
}

// DLLCALL(library, return type, function [, type, value ...]): the result array, or 0 with @error.
static int BiDllCall(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    auto call = std::make_unique<PreparedCall>();
    if (int error = ParseSignature(args, 3, *call)) return BuiltinFail(engine, result, error);
    ScopedLibrary byName;
    HMODULE module;
    if (args[0].Type() == VariantType::String) {
        byName.module = LoadLibraryW(std::wstring(args[0].ToTextView()).c_str());
        module = byName.module;
    } else {
        module = Libraries().Get(args[0].ToInt64());
    }
    if (!module) return BuiltinFail(engine, result, 1);
    FARPROC function = FindFunction(module, args[2]);
    if (!function) return BuiltinFail(engine, result, 3);
    return RunCall(engine, args, 3, reinterpret_cast<const void*>(function), *call, result);
}

// DLLCALLADDRESS(return type, address [, type, value ...]): as DLLCALL, the address trusted as given.
static int BiDllCallAddress(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    auto call = std::make_unique<PreparedCall>();
    if (int error = ParseSignature(args, 2, *call)) return BuiltinFail(engine, result, error);
    const void* function = reinterpret_cast<const void*>(args[1].ToPtr());
    return RunCall(engine, args, 2, function, *call, result);
}

// DLLOPEN(file): a handle for DLLCALL, or -1 (no @error) when the library cannot be loaded.
static int BiDllOpen(ScriptEngine&, ArgumentList& args, Variant& result) {
    HMODULE module = LoadLibraryW(std::wstring(args[0].ToTextView()).c_str());
    result = Variant::FromInt32(module ? Libraries().Open(module) : -1);
    return kBuiltinDone;
}

// DLLCLOSE(handle): 1, or 0 when the handle is not an open one.
static int BiDllClose(ScriptEngine&, ArgumentList& args, Variant& result) {
    result = Variant::FromInt32(Libraries().Close(args[0].ToInt64()) ? 1 : 0);
    return kBuiltinDone;
}

static const BuiltinRow kDllCallRows[] = {
    // name                        min  max handler
    {L"DLLCALL",                 3,  67, BiDllCall},
    {L"DLLCALLADDRESS",          2,  66, BiDllCallAddress},
    {L"DLLCALLBACKFREE",         1,   1, BiDllCallbackFree},
    {L"DLLCALLBACKGETPTR",       1,   1, BiDllCallbackGetPtr},
    {L"DLLCALLBACKREGISTER",     3,   3, BiDllCallbackRegister},
    {L"DLLCLOSE",                1,   1, BiDllClose},
    {L"DLLOPEN",                 1,   1, BiDllOpen},
};
std::span<const BuiltinRow> DllCallBuiltins() { return kDllCallRows; }
