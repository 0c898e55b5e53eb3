// engine/builtin_args.cpp: the built-in call path. Arguments are evaluated straight into an argument
// list reused per nesting level, so a call allocates nothing once the lists have grown.
#include "engine/builtin_args.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/builtins.h"
#include "engine/evaluator.h"
#include "engine/script_engine.h"

int BuiltinFail(ScriptEngine& engine, Variant& result, int32_t error, int32_t extended) {
    engine.SetErrorValue(error, false);
    engine.SetExtendedValue(extended, false);
    result.SetInt32(0);
    return kBuiltinDone;
}

int BuiltinFail(ScriptEngine& engine, Variant& result, int32_t error, int32_t extended, Variant failValue) {
    engine.SetErrorValue(error, false);
    engine.SetExtendedValue(extended, false);
    result = std::move(failValue);
    return kBuiltinDone;
}

void SetExtendedInfo(ScriptEngine& engine, int32_t extended) { engine.SetExtendedValue(extended, false); }

void AllocationFailure() {
    if (std::new_handler handler = std::get_new_handler()) handler();  // the host's handler ends the process
    ExitProcess(1);
}

namespace {

// The argument list of the current nesting level; nested calls made while an argument is evaluated use
// the next level, so this list never moves under its own evaluation.
class ArgumentLease {
public:
    explicit ArgumentLease(ScriptEngine& engine) : engine_(engine) {
        auto& lists = engine.argumentLists;
        if (size_t(engine.argumentDepth) == lists.size()) lists.push_back(std::make_unique<ArgumentList>());
        list_ = lists[size_t(engine.argumentDepth++)].get();
    }
    ~ArgumentLease() {
        list_->values.clear();
        --engine_.argumentDepth;
    }
    ArgumentLease(const ArgumentLease&) = delete;
    ArgumentLease& operator=(const ArgumentLease&) = delete;
    ArgumentList& List() { return *list_; }

private:
    ScriptEngine& engine_;
    ArgumentList* list_;
};

// Runs a handler. No C++ exception may leave it: a library call deep inside may throw where our code does
// not, and an escaped exception would end the process without a report or the exit functions.
int RunHandler(ScriptEngine& engine, const BuiltinRow& row, ArgumentList& args, Variant& result) {
    try {
        return row.handler(engine, args, result);
    } catch (const std::bad_alloc&) {
        AllocationFailure();
    } catch (const std::length_error&) {  // a text or list longer than it can be: the same failure
        AllocationFailure();
    } catch (...) {
        return engine.FatalText(ErrorId::InvalidFunctionOrParameter,
                                std::wstring(L"The built-in function ") + row.name + L" failed unexpectedly.");
    }
}

// ( [expression {, expression}] ) after the name token at pos, evaluated into args; close is set to the
// ")". Returns 0, or 1 after a fatal error.
int EvaluateArguments(ScriptEngine& engine, TokenList& tokens, int pos, ArgumentList& args, int& close) {
    const int nameColumn = tokens[size_t(pos)].column;
    const int open = pos + 1;
    if (tokens[size_t(open)].kind != TokenKind::LeftParen) return engine.Fatal(ErrorId::BadCall, nameColumn);
    close = MatchingParen(tokens, open);
    if (close < 0) {
        size_t end = tokens.size() - 1;
        return engine.Fatal(ErrorId::BadCall, tokens[end > 0 ? end - 1 : 0].column);
    }
    int at = open + 1;
    if (at == close) return 0;
    for (;;) {
        args.values.emplace_back();
        if (EvaluateArgument(engine, tokens, at, args.values.back(), close) != 0) return 1;
        if (at == close) return 0;
        if (tokens[size_t(at)].kind != TokenKind::Comma || at + 1 == close)
            return engine.Fatal(ErrorId::BadCall, tokens[size_t(at)].column);
        ++at;
    }
}

}  // namespace

// name ( [expression {, expression}] )
int CallBuiltin(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result) {
    const Token& name = tokens[size_t(pos)];
    int index = name.value.i32;
    int nameColumn = name.column;
    ArgumentLease lease(engine);
    ArgumentList& args = lease.List();
    int close;
    if (EvaluateArguments(engine, tokens, pos, args, close) != 0) return 1;
    if (!engine.builtinRows) [[unlikely]]
        engine.builtinRows = &BuiltinAt(0);
    const BuiltinRow& row = engine.builtinRows[index];
    if (args.Count() < row.minArgs || args.Count() > row.maxArgs)
        return engine.Fatal(ErrorId::WrongArgCount, nameColumn);

    result.SetInt32(1);
    engine.SetErrorValue(0, false);
    engine.SetExtendedValue(0, false);
    const int outerBuiltin = engine.currentBuiltin;  // a handler may run script code that calls built-ins
    engine.currentBuiltin = index;
    int status = RunHandler(engine, row, args, result);
    engine.currentBuiltin = outerBuiltin;
    engine.host.statementsToClock = 0;  // it may have taken long: the next step reads the clock
    pos = close + 1;
    return status == kBuiltinDone ? 0 : 1;
}

int CallExternal(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, ExternalCallFn call) {
    const Token& name = tokens[size_t(pos)];
    ArgumentLease lease(engine);
    ArgumentList& args = lease.List();
    int close;
    if (EvaluateArguments(engine, tokens, pos, args, close) != 0) return 1;
    result.SetInt32(1);
    engine.SetErrorValue(0, false);
    engine.SetExtendedValue(0, false);
    int status = call(engine, name.TextPtr(), name.column, args, result);
    engine.host.statementsToClock = 0;
    pos = close + 1;
    return status == kBuiltinDone ? 0 : 1;
}
