// interop/dll_callback.cpp: script functions as native callbacks: DLLCALLBACKREGISTER, DLLCALLBACKGETPTR
// and DLLCALLBACKFREE (tests in tests/scripts/native/). Each callback gets a small machine-code stub that
// hands its own stack arguments to one dispatcher, so invocations on several threads never share slots.
#include <windows.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/function_table.h"
#include "engine/interpreter_lock.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "interop/interop_internal.h"
#include "interop/native_values.h"

namespace {

constexpr int kMaxParameters = 32;
constexpr size_t kStubBytes = 96;

struct CallbackEntry;

// What the dispatcher leaves for the stub: EDX:EAX, and ST(0) for a float or double callback.
struct CallbackOut {
    int64_t integer;
    double floating;
};

// --- Stub memory ----------------------------------------------------------------------------------------

// Stubs are carved from executable pages that stay for the whole process: a native holder may call a
// stub after it was freed (a timer, a subclassed window), and must then reach a stub that returns 0 and
// cleans the stack as before, never another callback that a later registration got in the same memory.
// So a stub's memory is never reused. Data execution prevention is
// on (also under Wine 8), so heap memory would not do.
class StubPool {
public:
    uint8_t* Take() {
        if (!page_ || used_ + kStubBytes > kPageBytes) {
            page_ = static_cast<uint8_t*>(
                VirtualAlloc(nullptr, kPageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
            used_ = 0;
            if (!page_) return nullptr;
        }
        uint8_t* stub = page_ + used_;
        used_ += kStubBytes;
        return stub;
    }
private:
    static constexpr size_t kPageBytes = 65536;
    uint8_t* page_ = nullptr;
    size_t used_ = 0;
};

// Writes machine code into a stub.
class StubWriter {
public:
    explicit StubWriter(uint8_t* stub) : start_(stub), at_(stub) {}
    StubWriter& Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) *at_++ = b;
        return *this;
    }
    StubWriter& Word32(uint32_t v) {
        std::memcpy(at_, &v, 4);
        at_ += 4;
        return *this;
    }
    // ret, or ret n when the callee removes its arguments.
    void Return(uint16_t popBytes) {
        if (popBytes) {
            Bytes({0xC2});
            std::memcpy(at_, &popBytes, 2);
            at_ += 2;
        } else {
            Bytes({0xC3});
        }
        FlushInstructionCache(GetCurrentProcess(), start_, kStubBytes);
    }

private:
    uint8_t* start_;
    uint8_t* at_;
};

// --- The callback table -----------------------------------------------------------------------------------

struct CallbackEntry {
    ScriptEngine* engine = nullptr;
    const UserFunction* function = nullptr;
    NativeType returnType;
    CallConvention convention = CallConvention::Stdcall;
    std::array<NativeType, kMaxParameters> params;
    int32_t paramCount = 0;
    uint16_t argumentBytes = 0;
    uint8_t* stub = nullptr;
};

bool ReturnsFloat(const CallbackEntry& e) {
    return !e.returnType.byRef && (e.returnType.kind == NativeKind::Float || e.returnType.kind == NativeKind::Double);
}

uint16_t PoppedBytes(const CallbackEntry& e) {
    return e.convention == CallConvention::Stdcall ? e.argumentBytes : 0;
}

extern "C" void __cdecl KxCallbackDispatch(CallbackEntry* entry, const uint32_t* args, CallbackOut* out);

// push ebp; mov ebp,esp; sub esp,16; lea eax,[ebp-16]; push eax; lea eax,[ebp+8]; push eax; push entry;
// mov eax,dispatcher; call eax; add esp,12; [fld qword [ebp-8]]; mov eax,[ebp-16]; mov edx,[ebp-12];
// mov esp,ebp; pop ebp; ret [n]. The arguments stay where the caller pushed them; the dispatcher reads
// them through the pointer, so each invocation has its own.
void WriteStub(const CallbackEntry& e) {
    StubWriter w(e.stub);
    w.Bytes({0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10, 0x8D, 0x45, 0xF0, 0x50, 0x8D, 0x45, 0x08, 0x50, 0x68});
    w.Word32(uint32_t(uintptr_t(&e))).Bytes({0xB8}).Word32(uint32_t(uintptr_t(&KxCallbackDispatch)));
    w.Bytes({0xFF, 0xD0, 0x83, 0xC4, 0x0C});
    if (ReturnsFloat(e)) w.Bytes({0xDD, 0x45, 0xF8});
    w.Bytes({0x8B, 0x45, 0xF0, 0x8B, 0x55, 0xF4, 0x89, 0xEC, 0x5D}).Return(PoppedBytes(e));
}

// A freed stub: xor eax,eax; xor edx,edx; [fldz]; ret [n].
void WriteDeadStub(const CallbackEntry& e) {
    StubWriter w(e.stub);
    w.Bytes({0x31, 0xC0, 0x31, 0xD2});
    if (ReturnsFloat(e)) w.Bytes({0xD9, 0xEE});
    w.Return(PoppedBytes(e));
}

struct CallbackRegistry {
    std::vector<std::unique_ptr<CallbackEntry>> slots;  // a handle is the slot number plus 1
    StubPool stubs;
    // Freed entries stay: a thread may have entered the stub before the free and still wait for the lock.
    std::vector<std::unique_ptr<CallbackEntry>> retired;

    CallbackEntry* Get(int64_t handle) {
        return handle >= 1 && uint64_t(handle) <= slots.size() ? slots[size_t(handle - 1)].get() : nullptr;
    }
};

CallbackRegistry& Registry() {
    static CallbackRegistry registry;
    return registry;
}

// Step 2 of registration: an existing function whose parameters are all plain (no ByRef, Const or
// default). Returns it, or null for error 3.
const UserFunction* PlainFunction(ScriptEngine& engine, std::wstring_view name) {
    const UserFunction* fn = FindUserFunction(engine, name);
    if (!fn || fn->minArgs != fn->maxArgs) return nullptr;
    for (const ParameterInfo& p : UserFunctionInfo(engine, *fn).params)
        if (p.byRef || (p.flags & kVarConstant) || p.defaultPos >= 0) return nullptr;
    return fn;
}

// Steps 3 and 4: the return type (error 1) and the parameter types (error 2; more than 32 is error 2;
// a count that does not fit the function is error 3).
int ParseCallbackTypes(const ArgumentList& args, const UserFunction& fn, CallbackEntry& e) {
    if (!ParseReturnType(args[1].ToTextView(), e.returnType, e.convention)) return 1;
    std::vector<std::wstring> types = SplitTypeList(args[2].ToTextView());
    if (types.size() > size_t(kMaxParameters)) return 2;
    int32_t bytes = 0;
    for (const std::wstring& text : types) {
        NativeType& type = e.params[size_t(e.paramCount++)];
        if (!ParseNativeType(text, type)) return 2;
        bytes += type.slotSize;
    }
    if (e.paramCount != fn.maxArgs) return 3;
    e.argumentBytes = uint16_t(bytes);
    return 0;
}

}  // namespace

// Runs the script function for one invocation of a stub, on whatever thread called it: the interpreter
// lock is taken first, and the run state of whatever the interpreter was doing is set aside.
extern "C" __attribute__((force_align_arg_pointer)) void __cdecl KxCallbackDispatch(CallbackEntry* entry,
                                                                                    const uint32_t* args,
                                                                                    CallbackOut* out) {
    CallbackInterpreterScope locked;
    ScriptEngine& engine = *entry->engine;
    std::array<Variant, kMaxParameters> values;
    for (int32_t i = 0; i < entry->paramCount; ++i) {
        NativeArg arg;
        arg.type = entry->params[size_t(i)];
        std::memcpy(&arg.slot, args, size_t(arg.type.slotSize));
        args += arg.type.slotSize / 4;
        values[size_t(i)] = NativeArgToVariant(arg, true);
    }
    ++engine.host.insideNativeCallback;
    const InterruptedState interrupted = engine.SaveInterrupted();
    engine.runState = RunState::Running;
    Variant result;
    if (engine.Stopping() ||
        CallUserFunctionWith(engine, *entry->function,
                             std::span<const Variant>(values.data(), size_t(entry->paramCount)), result))
        result.SetInt32(0);
    engine.RestoreInterrupted(interrupted);
    --engine.host.insideNativeCallback;
    out->integer = result.ToInt64();
    out->floating = result.ToDouble();
}

// DLLCALLBACKREGISTER(function, return type, parameter types): a callback handle, or 0 with @error.
int BiDllCallbackRegister(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const UserFunction* fn = PlainFunction(engine, args[0].ToTextView());
    if (!fn) return BuiltinFail(engine, result, 3);
    auto entry = std::make_unique<CallbackEntry>();
    entry->engine = &engine;
    entry->function = fn;
    if (int error = ParseCallbackTypes(args, *fn, *entry)) return BuiltinFail(engine, result, error);
    CallbackRegistry& registry = Registry();
    entry->stub = registry.stubs.Take();
    if (!entry->stub) return BuiltinFail(engine, result, 1);
    ActivateInterpreterLock();
    WriteStub(*entry);
    size_t slot = 0;
    while (slot < registry.slots.size() && registry.slots[slot]) ++slot;
    if (slot == registry.slots.size()) registry.slots.emplace_back();
    registry.slots[slot] = std::move(entry);
    result = Variant::FromInt32(int32_t(slot + 1));
    return kBuiltinDone;
}

// DLLCALLBACKGETPTR(handle): the stub's address, or 0 for a handle that is not registered.
int BiDllCallbackGetPtr(ScriptEngine&, ArgumentList& args, Variant& result) {
    CallbackEntry* e = Registry().Get(args[0].ToInt64());
    result = e ? Variant::FromPtr(uintptr_t(e->stub)) : Variant::FromInt32(0);
    return kBuiltinDone;
}

// DLLCALLBACKFREE(handle): 1, or 0 for a handle that is not registered. The stub becomes one that
// returns 0 and cleans the stack as before.
int BiDllCallbackFree(ScriptEngine&, ArgumentList& args, Variant& result) {
    CallbackRegistry& registry = Registry();
    CallbackEntry* e = registry.Get(args[0].ToInt64());
    result = Variant::FromInt32(e ? 1 : 0);
    if (!e) return kBuiltinDone;
    WriteDeadStub(*e);
    registry.retired.push_back(std::move(registry.slots[size_t(args[0].ToInt64() - 1)]));
    return kBuiltinDone;
}
