// engine/call_builtins.cpp: built-ins of the calls by name family. CALL hands its arguments to the
// function through temporary variables of a scope of its own, so ByRef parameters reach those
// temporaries and never the caller's variables.
#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/lexer.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"

namespace {

constexpr int32_t kCallFailedError = 0xDEAD;
constexpr int32_t kCallFailedExtended = 0xBEEF;

// Whether the only further argument is an array of one dimension whose element 0 is "CallArgArray":
// then its other elements are the arguments.
bool IsCallArgArray(ArgumentList& args) {
    if (args.Count() != 2 || args[1].Type() != VariantType::Array) return false;
    ArrayObject& array = args[1].Array();
    if (array.DimensionCount() != 1) return false;
    const Variant& first = array.Read(0);
    return first.Type() == VariantType::String && _wcsicmp(first.ToText().c_str(), L"CALLARGARRAY") == 0;
}

// Stores the arguments as $KORVEXCALLVARIABLEn in the current (temporary) scope and calls the function
// with a lexed call text naming them. False when the call cannot be made or fails.
bool CallByName(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const UserFunction* fn = FindUserFunction(engine, args[0].ToTextView());
    if (!fn) return false;
    const bool fromArray = IsCallArgArray(args);
    const int count = fromArray ? args[1].Array().ElementCount() - 1 : args.Count() - 1;
    if (count < fn->minArgs || count > fn->maxArgs) return false;
    const int firstNumber = fromArray ? 0 : 1;
    std::wstring text = fn->name.str() + L"(";
    VariableStore& vars = engine.variables;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = L"KORVEXCALLVARIABLE" + std::to_wstring(firstNumber + i);
        Variant value = fromArray ? args[1].Array().Read(i + 1) : args[i + 1];
        vars.Create(LookupMode::Local, vars.names.Intern(name), 0, std::move(value));
        text += (i > 0 ? L", $" : L"$") + name;
    }
    text += L")";
    TokenList tokens;
    LexError lexError;
    if (!LexLine(text, false, tokens, lexError)) return false;
    int pos = 0;
    return CallUserFunction(engine, tokens, pos, result) == 0;
}

// CALL(name [, argument ...]): the function's return value; on failure Int32 0 with @error 57005 and
// @extended 48879 (built-ins cannot be called this way).
int BiCall(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (engine.callDepth >= kMaxRunDepth) {
        engine.silent = false;  // the recursion limit is reported even inside a dynamic evaluation
        return engine.Fatal(ErrorId::RecursionTooDeep, -1);
    }
    result.SetInt32(0);
    ++engine.callDepth;
    engine.variables.PushScope(0);
    const bool called = CallByName(engine, args, result);
    engine.variables.PopScope();
    --engine.callDepth;
    if (!called) return BuiltinFail(engine, result, kCallFailedError, kCallFailedExtended);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kCallRows[] = {
    // name         min  max handler
    {L"CALL",     1, 255, BiCall},
};
std::span<const BuiltinRow> CallBuiltins() { return kCallRows; }
