// engine/user_calls.cpp: calls of user functions. A call evaluates its arguments (straight into the values
// the callee's scope takes over, or, with ByRef parameters, into staging storage the engine reuses),
// pushes a scope and a frame, binds the parameters and runs the body in a nested run-loop level; the name
// token caches the resolved function and each Func line is parsed once, so a call does no text lookups
// and, in the common case, no allocation.
#include "engine/user_calls.h"

#include <string>
#include <utility>

#include "engine/evaluator.h"
#include "engine/script_engine.h"
#include "host/run_loop.h"

namespace {

// Parameters a direct call takes (see FunctionInfo::direct); functions with more stage their arguments.
constexpr size_t kDirectArguments = 8;

// Func name ( [ByRef] [Const] $param [= [sign] token] , ... ): the function scan has checked the form.
void ParseParameters(ScriptEngine& engine, const UserFunction& fn, FunctionInfo& info) {
    TokenList& t = engine.loader.lines.Tokens(fn.funcLine);
    size_t pos = 3;
    info.params.clear();
    while (t[pos].kind != TokenKind::RightParen && t[pos].kind != TokenKind::EndOfLine) {
        ParameterInfo p{-1, kVarParameter, false, -1, -1};
        for (; t[pos].kind == TokenKind::Keyword; ++pos) {
            if (t[pos].IsKeyword(Keyword::ByRef)) p.byRef = true;
            if (t[pos].IsKeyword(Keyword::Const)) p.flags |= kVarConstant;
        }
        p.nameId = VariableId(engine, t[pos++]);
        if (t[pos].kind == TokenKind::Equal) {
            p.defaultPos = int32_t(++pos);
            if (t[pos].kind == TokenKind::Plus || t[pos].kind == TokenKind::Minus) ++pos;
            p.defaultEnd = int32_t(++pos);
        }
        info.params.push_back(p);
        if (t[pos].kind == TokenKind::Comma) ++pos;
    }
    info.direct = info.params.size() <= kDirectArguments;
    for (size_t i = 0; i < info.params.size(); ++i) {
        if (info.params[i].byRef) info.direct = false;
        for (size_t j = 0; j < i; ++j)
            if (info.params[j].nameId == info.params[i].nameId) info.direct = false;
    }
    info.parsed = true;
}

int FunctionIndex(ScriptEngine& engine, const UserFunction& fn) {
    return int(&fn - engine.functions.All().data());
}

// The parsed parameters of the function at index in the function table.
const FunctionInfo& InfoAt(ScriptEngine& engine, size_t index) {
    std::vector<FunctionInfo>& infos = engine.callStaging.functions;
    if (infos.size() <= index) [[unlikely]]
        infos.resize(engine.functions.All().size());
    FunctionInfo& info = infos[index];
    if (!info.parsed) [[unlikely]]
        ParseParameters(engine, engine.functions.All()[index], info);
    return info;
}

const FunctionInfo& InfoOf(ScriptEngine& engine, const UserFunction& fn) {
    return InfoAt(engine, size_t(FunctionIndex(engine, fn)));
}

// Marks the staging storage on entry and gives back everything above the marks on exit; calls nest, so
// the storage is used as a stack.
class StagingMark {
public:
    explicit StagingMark(CallStaging& staging)
        : staging_(staging), arguments_(staging.arguments.size()), elementRefs_(staging.elementRefs.size()),
          subscripts_(staging.subscripts.size()) {}
    [[gnu::always_inline]] ~StagingMark() {
        std::vector<StagedArgument>& arguments = staging_.arguments;
        while (arguments.size() > arguments_) arguments.pop_back();
        if (staging_.elementRefs.size() != elementRefs_) [[unlikely]] {
            staging_.elementRefs.resize(elementRefs_);
            staging_.subscripts.resize(subscripts_);
        }
    }
    StagingMark(const StagingMark&) = delete;
    StagingMark& operator=(const StagingMark&) = delete;
    size_t Arguments() const { return arguments_; }
    size_t ElementRefs() const { return elementRefs_; }

private:
    CallStaging& staging_;
    size_t arguments_;
    size_t elementRefs_;
    size_t subscripts_;
};

// Whether the argument at pos is a variable followed only by subscripts up to a comma or the closing
// bracket at close: only such an argument is passed by reference; anything more is a value.
bool IsReferenceArgument(const TokenList& t, int pos, int close) {
    ++pos;
    while (t[size_t(pos)].kind == TokenKind::LeftBracket) {
        for (int depth = 0;; ++pos) {
            if (pos >= close) return false;
            TokenKind k = t[size_t(pos)].kind;
            if (k == TokenKind::LeftBracket) ++depth;
            if (k == TokenKind::RightBracket && --depth == 0) break;
        }
        ++pos;
    }
    return pos == close || t[size_t(pos)].kind == TokenKind::Comma;
}

// $var or $var[subscripts] for a ByRef parameter: the caller's variable itself, or for an array element
// its value with the write-back recorded.
int StageReference(ScriptEngine& engine, TokenList& tokens, int& pos, const ParameterInfo& param) {
    Token& var = tokens[size_t(pos)];
    const int column = var.column;
    const int id = VariableId(engine, var);
    VariableStore& vars = engine.variables;
    VariableEntry* entry = vars.Lookup(LookupMode::Any, id, var.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, column);
    if (entry->IsConstant() && !(param.flags & kVarConstant))
        return engine.Fatal(ErrorId::ConstantByRef, column);
    CallStaging& staging = engine.callStaging;
    ++pos;
    if (tokens[size_t(pos)].kind != TokenKind::LeftBracket) {
        staging.arguments.push_back(StagedArgument{Variant(), entry->value, -1});
        return 0;
    }
    if (entry->value->Type() != VariantType::Array) return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
    int32_t subscripts[kMaxSubscripts];
    int count = 0;
    if (EvaluateSubscripts(engine, tokens, pos, subscripts, count) != 0) return 1;
    // A subscript may have run code that changed the variable: find it again.
    entry = vars.Lookup(LookupMode::Any, id, var.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, column);
    Variant* element = entry->value->Type() == VariantType::Array && count <= kMaxSubscripts
                           ? entry->value->Array().Element({subscripts, size_t(count)}, true)
                           : nullptr;
    if (!element) return engine.Fatal(ErrorId::BadArrayIndex, column);
    staging.elementRefs.push_back(
        ElementReference{entry->value, param.nameId, int32_t(staging.subscripts.size()), int32_t(count)});
    staging.subscripts.insert(staging.subscripts.end(), subscripts, subscripts + count);
    staging.arguments.push_back(StagedArgument{*element, nullptr, int32_t(staging.elementRefs.size() - 1)});
    return 0;
}

// ( [argument {, argument}] ) after the name: each argument by value, or by reference for a ByRef
// parameter given a plain variable or element. Errors 111 for a malformed list.
int StageArguments(ScriptEngine& engine, TokenList& tokens, int open, int close, const FunctionInfo& info,
                   int& count) {
    count = 0;
    int at = open + 1;
    if (at == close) return 0;
    for (;;) {
        const ParameterInfo* param =
            size_t(count) < info.params.size() ? &info.params[size_t(count)] : nullptr;
        if (param && param->byRef && tokens[size_t(at)].kind == TokenKind::Variable &&
            IsReferenceArgument(tokens, at, close)) {
            if (StageReference(engine, tokens, at, *param) != 0) return 1;
        } else {
            Variant value;
            if (EvaluateArgument(engine, tokens, at, value, close) != 0) return 1;
            engine.callStaging.arguments.push_back(StagedArgument{std::move(value), nullptr, -1});
        }
        ++count;
        if (at == close) return 0;
        if (tokens[size_t(at)].kind != TokenKind::Comma || at + 1 == close)
            return engine.Fatal(ErrorId::BadCall, tokens[size_t(at)].column);
        ++at;
    }
}

// Evaluates the defaults of the parameters from the first one without an argument, in the new scope
// (so a default may name an earlier parameter).
int BindDefaults(ScriptEngine& engine, const UserFunction& fn, const FunctionInfo& info, int count) {
    VariableStore& vars = engine.variables;
    TokenList& funcTokens = engine.loader.lines.Tokens(fn.funcLine);
    for (size_t i = size_t(count); i < info.params.size(); ++i) {
        const ParameterInfo& param = info.params[i];
        engine.currentLine = fn.funcLine;  // an error in a default points at the Func line
        int at = param.defaultPos;
        Variant value;
        if (EvaluateExpression(engine, funcTokens, at, value, param.defaultEnd) != 0) return 1;
        vars.CreateLocal(param.nameId, param.flags, std::move(value));
    }
    return 0;
}

// Binds the staged arguments to the parameters in the new scope, then the defaults of the missing ones.
int BindParameters(ScriptEngine& engine, const UserFunction& fn, const FunctionInfo& info, size_t base,
                   int count) {
    VariableStore& vars = engine.variables;
    for (int i = 0; i < count; ++i) {
        const ParameterInfo& param = info.params[size_t(i)];
        StagedArgument& arg = engine.callStaging.arguments[base + size_t(i)];
        if (!arg.reference) {
            vars.CreateLocal(param.nameId, param.flags, std::move(arg.value));
        } else if (!vars.BindAlias(param.nameId, arg.reference, param.flags, true)) {
            return engine.Fatal(ErrorId::UndeclaredVariable, -1);
        }
    }
    return BindDefaults(engine, fn, info, count);
}

// Gives the values of ByRef parameters bound to array elements back to those elements. An element that
// no longer exists (the array was resized or replaced during the call) is left alone.
void WriteBackElements(ScriptEngine& engine, size_t firstRef) {
    CallStaging& staging = engine.callStaging;
    for (size_t i = firstRef; i < staging.elementRefs.size(); ++i) {
        const ElementReference& ref = staging.elementRefs[i];
        VariableEntry* param = engine.variables.FindLocal(ref.paramId);
        if (!param || param->IsConstant() || ref.arrayVariable->Type() != VariantType::Array) continue;
        Variant* element = ref.arrayVariable->Array().Element(
            {staging.subscripts.data() + ref.firstSubscript, size_t(ref.subscriptCount)}, true);
        if (element) *element = std::move(*param->value);
    }
}

void PopBlocksTo(ScriptEngine& engine, size_t height) {
    engine.blocks.erase(engine.blocks.begin() + std::ptrdiff_t(height), engine.blocks.end());
}

// Runs fn with count arguments: a new scope and frame, the parameters bound there by bind(), the body in
// a nested level, finish() after a body that ended normally; then the blocks, lines and @NUMPARAMS of the
// caller come back and the callee's explicitly set @error and @extended go to the caller. Return puts
// the value straight into result; without one it is Int32 0.
template <typename Bind, typename Finish>
int Invoke(ScriptEngine& engine, const UserFunction& fn, int count, Variant& result, Bind bind,
           Finish finish, bool* hadReturn = nullptr) {
    VariableStore& vars = engine.variables;
    const int callerLine = engine.currentLine;
    const int callerNext = engine.nextLine;
    const int32_t callerParams = engine.numParams;
    const size_t callerBase = engine.blockBase;
    const size_t blockHeight = engine.blocks.size();

    vars.PushScope(fn.funcLine);
    engine.PushFrame().result = &result;
    engine.numParams = count;
    engine.blockBase = blockHeight;
    int status = bind();
    if (status == 0) {
        engine.nextLine = fn.funcLine + 1;
        status = RunLevel(engine);
    }
    if (status == 0 && !engine.Stopping()) finish();

    PopBlocksTo(engine, blockHeight);
    engine.blockBase = callerBase;
    engine.currentLine = callerLine;
    engine.nextLine = callerNext;
    engine.numParams = callerParams;
    CallFrame& callee = engine.Frame();
    if (hadReturn) *hadReturn = callee.hasReturn;
    if (!callee.hasReturn) result.SetInt32(0);
    const int32_t error = callee.errorSet ? callee.errorValue : 0;
    const int32_t extended = callee.extendedSet ? callee.extendedValue : 0;
    engine.PopFrame();
    engine.SetErrorValue(error, false);
    engine.SetExtendedValue(extended, false);
    vars.PopScope();
    return status != 0 || engine.Stopping() ? 1 : 0;
}

// Runs fn with the staged arguments above the mark.
int InvokeStaged(ScriptEngine& engine, const UserFunction& fn, const FunctionInfo& info,
                 const StagingMark& mark, int count, Variant& result, bool* hadReturn = nullptr) {
    return Invoke(
        engine, fn, count, result, [&] { return BindParameters(engine, fn, info, mark.Arguments(), count); },
        [&] { WriteBackElements(engine, mark.ElementRefs()); }, hadReturn);
}

// A call of a function whose info is direct: each argument is evaluated straight into a value that the new
// scope then takes over, without staging. Arguments past the parameters are evaluated (they may have
// effects) and dropped; the count check then stops the script, as for any call.
int CallDirect(ScriptEngine& engine, TokenList& tokens, int& pos, int close, const UserFunction& fn,
               const FunctionInfo& info, Variant& result) {
    const int nameColumn = tokens[size_t(pos)].column;
    VariableStore& vars = engine.variables;
    struct Values {
        explicit Values(VariableStore& store) : vars(store) {}
        ~Values() {
            while (taken > 0) vars.GiveBack(at[--taken]);
        }
        VariableStore& vars;
        Variant* at[kDirectArguments];  // the first `taken` are live; the rest is never read
        size_t taken = 0;
    } values(vars);
    int count = 0;
    int at = pos + 2;
    if (at != close) {
        for (;;) {
            if (size_t(count) < info.params.size()) {
                Variant& value = *(values.at[values.taken++] = vars.TakeValue());
                if (!(IsMarkedInt32Operation(tokens, at, close) &&
                      EvaluateInt32Operation(engine, tokens, at, value, close)) &&
                    EvaluateArgument(engine, tokens, at, value, close) != 0)
                    return 1;
            } else {
                Variant dropped;
                if (EvaluateExpression(engine, tokens, at, dropped, close) != 0) return 1;
            }
            ++count;
            if (at == close) break;
            if (tokens[size_t(at)].kind != TokenKind::Comma || at + 1 == close)
                return engine.Fatal(ErrorId::BadCall, tokens[size_t(at)].column);
            ++at;
        }
    }
    if (count < fn.minArgs || count > fn.maxArgs) return engine.Fatal(ErrorId::WrongArgCount, nameColumn);
    pos = close + 1;
    auto bind = [&] {
        for (size_t i = 0; i < values.taken; ++i)
            vars.AddLocal(info.params[i].nameId, info.params[i].flags, values.at[i]);
        values.taken = 0;  // the scope owns them now
        return size_t(count) < info.params.size() ? BindDefaults(engine, fn, info, count) : 0;
    };
    return Invoke(engine, fn, count, result, bind, [] {});
}

}  // namespace

// name ( [argument {, argument}] )
int CallUserFunction(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result) {
    Token& name = tokens[size_t(pos)];
    const int nameColumn = name.column;
    if (name.aux <= 0) {
        const UserFunction* found = engine.functions.Find(name.TextPtr());
        // Names that are no user function belong to plug-in libraries, if any are open.
        if (!found && engine.pluginCall) return CallExternal(engine, tokens, pos, result, engine.pluginCall);
        if (!found) return engine.Fatal(ErrorId::UnknownFunction, nameColumn);
        name.aux = FunctionIndex(engine, *found) + 1;
    }
    const UserFunction& fn = engine.functions.All()[size_t(name.aux - 1)];
    const FunctionInfo& info = InfoAt(engine, size_t(name.aux - 1));
    const int open = pos + 1;
    if (tokens[size_t(open)].kind != TokenKind::LeftParen) return engine.Fatal(ErrorId::BadCall, nameColumn);
    const int close = MatchingParen(tokens, open);
    if (close < 0) {
        const size_t end = tokens.size() - 1;
        return engine.Fatal(ErrorId::BadCall, tokens[end > 0 ? end - 1 : 0].column);
    }
    if (info.direct) return CallDirect(engine, tokens, pos, close, fn, info, result);
    StagingMark mark(engine.callStaging);
    int count = 0;
    if (StageArguments(engine, tokens, open, close, info, count) != 0) return 1;
    if (count < fn.minArgs || count > fn.maxArgs) return engine.Fatal(ErrorId::WrongArgCount, nameColumn);
    pos = close + 1;
    return InvokeStaged(engine, fn, info, mark, count, result);
}

const UserFunction* FindUserFunction(ScriptEngine& engine, std::wstring_view name) {
    std::wstring upper(name);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - (L'a' - L'A'));
    return engine.functions.Find(upper);
}

const FunctionInfo& UserFunctionInfo(ScriptEngine& engine, const UserFunction& fn) { return InfoOf(engine, fn); }

int CallUserFunctionWith(ScriptEngine& engine, const UserFunction& fn, std::span<const Variant> args,
                         Variant& result, bool* hadReturn) {
    if (int(args.size()) < fn.minArgs || int(args.size()) > fn.maxArgs)
        return engine.Fatal(ErrorId::WrongArgCount, -1);
    const FunctionInfo& info = InfoOf(engine, fn);
    StagingMark mark(engine.callStaging);
    for (const Variant& arg : args) engine.callStaging.arguments.push_back(StagedArgument{arg, nullptr, -1});
    return InvokeStaged(engine, fn, info, mark, int(args.size()), result, hadReturn);
}

int RunFunctionBody(ScriptEngine& engine, const UserFunction& fn, Variant* result) {
    if (engine.Stopping()) return 1;
    const InterruptedState interrupted = engine.SaveInterrupted();
    const size_t callerBase = engine.blockBase;
    const size_t blockHeight = engine.blocks.size();
    engine.runState = RunState::Running;  // a handler runs statements even while a wait is in progress
    // A scope identity of its own keeps the handler's statics apart from those of direct calls.
    engine.variables.PushScope(fn.funcLine + 1);
    engine.PushFrame();
    engine.numParams = 0;
    engine.blockBase = blockHeight;
    engine.nextLine = fn.funcLine + 1;
    const int status = RunLevel(engine);
    PopBlocksTo(engine, blockHeight);
    engine.blockBase = callerBase;
    CallFrame& frame = engine.Frame();
    if (result) {
        if (frame.hasReturn)
            *result = std::move(frame.returnValue);
        else
            result->SetInt32(0);
    }
    engine.PopFrame();  // the handler's @error and @extended end with it
    engine.variables.PopScope();
    engine.RestoreInterrupted(interrupted);
    return status != 0 || engine.Stopping() ? 1 : 0;
}

int CallFunctionWithoutArguments(ScriptEngine& engine, const UserFunction& fn) {
    return RunFunctionBody(engine, fn, nullptr);
}
