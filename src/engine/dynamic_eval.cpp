// engine/dynamic_eval.cpp: built-ins of the dynamic evaluation family: an expression in a text, and
// variables named by a text. Errors inside EXECUTE are silent; the outer silent state comes back when it
// ends, so an evaluation nested in another does not unsilence the outer one.
#include <string>
#include <utility>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/evaluator.h"
#include "engine/lexer.h"
#include "engine/script_engine.h"

namespace {

// Variable names compare in upper case, as the lexer writes them.
int NameId(ScriptEngine& engine, const Variant& name) {
    std::wstring upper(name.ToTextView());
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - (L'a' - L'A'));
    return engine.variables.names.Intern(upper);
}

// EXECUTE(text): the value of the text as an expression (not a statement: "$x = 1" compares), or ""
// with @error 1 when it cannot be lexed, is empty or fails.
int BiExecute(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const bool outerSilent = engine.silent;
    engine.silent = true;
    TokenList tokens;
    LexError lexError;
    bool ok = LexLine(args[0].ToTextView(), false, tokens, lexError) &&
              tokens[0].kind != TokenKind::EndOfLine;
    if (ok) {
        int pos = 0;
        ok = EvaluateExpression(engine, tokens, pos, result) == 0;
    }
    engine.silent = outerSilent;
    if (!ok) return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    return kBuiltinDone;
}

// EVAL(name): a copy of the variable's value (local scope first), or "" with @error 1.
int BiEval(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, NameId(engine, args[0]));
    if (!entry) return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    result = *entry->value;
    return kBuiltinDone;
}

// ASSIGN(name, value [, flags]): flags 1 local scope, 2 global scope (wins over 1), 4 do not create.
// 1 on success; 0 with @error 1 for a macro, element or constant, @error 2 for a missing variable.
int BiAssign(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const std::wstring_view name = args[0].ToTextView();
    if ((!name.empty() && name[0] == L'@') || name.find(L'[') != std::wstring_view::npos)
        return BuiltinFail(engine, result, 1);
    const int id = NameId(engine, args[0]);
    const int32_t flags = ArgOptInt32(args, 2, 0);
    const LookupMode mode =
        (flags & 2) ? LookupMode::Global : (flags & 1) ? LookupMode::Local : LookupMode::Any;
    VariableStore& vars = engine.variables;
    if (VariableEntry* entry = vars.Lookup(mode, id)) {
        if (entry->IsConstant()) return BuiltinFail(engine, result, 1);
        *entry->value = args[1];
        return kBuiltinDone;
    }
    if (flags & 4) return BuiltinFail(engine, result, 2);
    vars.Create(mode == LookupMode::Global ? LookupMode::Global : LookupMode::Local, id, 0, args[1]);
    return kBuiltinDone;
}

// ISDECLARED(name): -1 in the running function's scope, 1 global, 0 not declared.
int BiIsDeclared(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int id = NameId(engine, args[0]);
    VariableStore& vars = engine.variables;
    result.SetInt32(vars.FindLocal(id) ? -1 : vars.FindGlobal(id) ? 1 : 0);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kDynamicEvalRows[] = {
    // name               min  max handler
    {L"ASSIGN",         2,   3, BiAssign},
    {L"EVAL",           1,   1, BiEval},
    {L"EXECUTE",        1,   1, BiExecute},
    {L"ISDECLARED",     1,   1, BiIsDeclared},
};
std::span<const BuiltinRow> DynamicEvalBuiltins() { return kDynamicEvalRows; }
