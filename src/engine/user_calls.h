// engine/user_calls.h: calls of the script's own functions from expressions and statements, by name
// (CALL, start-up and exit functions) and as event handlers, with the storage those calls reuse.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;
struct UserFunction;

// The parameter list of a Func line, parsed on the first call of the function.
struct ParameterInfo {
    int32_t nameId;      // interned variable name
    uint16_t flags;      // kVarParameter, and kVarConstant for a Const parameter
    bool byRef;
    int32_t defaultPos;  // token index of the default (its sign included) on the Func line, or -1
    int32_t defaultEnd;  // token index just after the default
};

struct FunctionInfo {
    bool parsed = false;
    // No ByRef parameter and no name given twice: the arguments may be evaluated straight into the
    // values the new scope takes over (see CallUserFunction).
    bool direct = false;
    std::vector<ParameterInfo> params;
};

// An argument on its way into a call: a value, or the address of the caller's variable for ByRef.
struct StagedArgument {
    Variant value;
    Variant* reference = nullptr;
    int32_t elementRef = -1;  // for a ByRef array element: index into CallStaging::elementRefs
};

// A ByRef argument that names an array element. The parameter works on its own value, which is written
// back to the element (found again by its subscripts) when the call ends: an alias into the array's
// storage could outlive that storage if the body resized or replaced the array.
struct ElementReference {
    Variant* arrayVariable;  // the caller's variable holding the array (stable for the call's duration)
    int32_t paramId;         // the parameter that carries the value in the callee
    int32_t firstSubscript;  // into CallStaging::subscripts
    int32_t subscriptCount;
};

// Storage reused by every call, so that a call allocates nothing once these have grown.
struct CallStaging {
    std::vector<StagedArgument> arguments;
    std::vector<ElementReference> elementRefs;
    std::vector<int32_t> subscripts;
    std::vector<FunctionInfo> functions;  // by index in the function table
};

// Calls the user function whose name token stands at pos; pos ends after the ")". The result is the
// function's return value (Int32 0 without one). Returns 0, or 1 after a fatal error or when stopping.
int CallUserFunction(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result);

// The parsed parameter list of fn (parsed on first use).
const FunctionInfo& UserFunctionInfo(ScriptEngine& engine, const UserFunction& fn);

// The user function of a name in any case, or null.
const UserFunction* FindUserFunction(ScriptEngine& engine, std::wstring_view name);

// Calls fn with argument values (copied into the parameters; defaults fill the rest), as a call written
// in the script would. Error 112 when their number does not fit. Returns 0 or 1 like CallUserFunction.
// hadReturn, when given, tells whether the function returned a value (result is Int32 0 without one).
int CallUserFunctionWith(ScriptEngine& engine, const UserFunction& fn, std::span<const Variant> args,
                         Variant& result, bool* hadReturn = nullptr);

// Calls fn with no arguments the way handlers, start-up and exit functions are called (RunFunctionBody,
// result discarded). Returns 0, or 1 when the call could not start or stopped the script.
int CallFunctionWithoutArguments(ScriptEngine& engine, const UserFunction& fn);

// Runs fn as an event handler: no arguments and no parameters, a scope of its own (its statics are
// apart from those of direct calls), and the interrupted statement's state saved and restored. The return
// value goes to result when one is given. Returns 0, or 1 when the handler could not start or stopped
// the script.
int RunFunctionBody(ScriptEngine& engine, const UserFunction& fn, Variant* result);
