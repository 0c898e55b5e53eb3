// engine/executor.cpp: one statement, dispatched on its first token: expression statements, assignments,
// Return, Exit, With and the skipping of function bodies met by the main flow. Block statements live
// in engine/control_flow.cpp, declarations in engine/declarations.cpp.
#include "engine/executor.h"

#include <utility>

#include "engine/builtin_args.h"
#include "engine/control_flow.h"
#include "engine/evaluator.h"
#include "engine/int32_operands.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"

namespace {

bool IsAssignOperator(TokenKind k) {
    return k == TokenKind::Equal || k == TokenKind::PlusAssign || k == TokenKind::MinusAssign ||
           k == TokenKind::MultiplyAssign || k == TokenKind::DivideAssign || k == TokenKind::ConcatAssign;
}

void ApplyAssignment(TokenKind op, Variant& target, Variant&& value) {
    switch (op) {
    case TokenKind::PlusAssign: target.Add(value); break;
    case TokenKind::MinusAssign: target.Subtract(value); break;
    case TokenKind::MultiplyAssign: target.Multiply(value); break;
    case TokenKind::DivideAssign: target.Divide(value); break;
    case TokenKind::ConcatAssign: target.Concat(value); break;
    default: target = std::move(value); break;
    }
}

// The element of an array variable for writing; null when the subscripts do not fit it.
Variant* WritableElement(Variant& value, const int32_t* subscripts, int count) {
    if (value.Type() != VariantType::Array || count > kMaxSubscripts) return nullptr;
    return value.Array().Element({subscripts, size_t(count)}, true);
}

// Whether tokens[open] starts "[index]" with the index a number or a plain variable, inside the line.
bool IsOneSimpleSubscript(const TokenList& tokens, size_t open) {
    if (open + 3 >= tokens.size() || tokens[open].kind != TokenKind::LeftBracket) return false;
    const TokenKind index = tokens[open + 1].kind;
    return (index == TokenKind::Int32 || index == TokenKind::Variable) &&
           tokens[open + 2].kind == TokenKind::RightBracket;
}

}  // namespace

void MarkInt32Assignment(TokenList& tokens) {
    if (tokens.size() < 4 || tokens[0].kind != TokenKind::Variable) return;
    size_t op = 1;
    if (tokens[1].kind == TokenKind::LeftBracket) {
        if (!IsOneSimpleSubscript(tokens, 1)) return;
        op = 4;
    }
    const TokenKind k = tokens[op].kind;
    if (k != TokenKind::Equal && k != TokenKind::PlusAssign && k != TokenKind::MinusAssign) return;
    const TokenKind value = tokens[op + 1].kind;
    size_t end = op + 2;  // after a number or a plain variable, or after an element's "]"
    if (value == TokenKind::Variable && IsOneSimpleSubscript(tokens, op + 2))
        end = op + 5;
    else if (value != TokenKind::Int32 && value != TokenKind::Variable)
        return;
    if (tokens[end].kind == TokenKind::EndOfLine) tokens[1].aux = kInt32AssignMark;
}

[[gnu::noinline]] bool AssignInt32(ScriptEngine& engine, TokenList& tokens, int pos) {
    Token& var = tokens[size_t(pos)];
    if (var.aux <= 0) return false;
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, var.aux - 1, var.value.slot.localHint);
    if (!entry || entry->IsConstant()) return false;
    Variant* target = entry->value;
    int op = pos + 1;
    int32_t index = -1;
    if (tokens[size_t(op)].kind == TokenKind::LeftBracket) {
        if (!SimpleIndex(engine, tokens[size_t(pos) + 2], *target, index)) return false;
        op = pos + 4;
    }
    int32_t value = 0;  // set by the reads below; -O1 cannot see that
    const bool element = tokens[size_t(op) + 2].kind == TokenKind::LeftBracket;
    if (!(element ? Int32ElementOf(engine, tokens, op + 1, value)
                  : Int32Of(engine, tokens[size_t(op) + 1], value)))
        return false;
    const TokenKind kind = tokens[size_t(op)].kind;
    if (kind != TokenKind::Equal) {
        const Variant& current = index < 0 ? *target : target->Array().Read(index);
        if (current.Type() != VariantType::Int32) return false;
        if (kind == TokenKind::PlusAssign ? __builtin_add_overflow(current.RawInt32(), value, &value)
                                          : __builtin_sub_overflow(current.RawInt32(), value, &value))
            return false;
    }
    if (index >= 0) target = &target->Array().Write(index);
    target->SetInt32(value);
    return true;
}

// $var [subscripts] op expression, with op one of = += -= *= /= &=
int ExecuteAssignmentStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    Token& varToken = tokens[size_t(pos)];
    const int column = varToken.column;
    const int id = VariableId(engine, varToken);
    VariableStore& vars = engine.variables;
    VariableEntry* entry = vars.Lookup(LookupMode::Any, id, varToken.value.slot.localHint);
    ++pos;
    int32_t subscripts[kMaxSubscripts];
    int subscriptCount = -1;  // -1: the variable itself
    if (entry) {
        if (entry->IsConstant()) return engine.Fatal(ErrorId::AssignToConstant, column);
        if (tokens[size_t(pos)].kind == TokenKind::LeftBracket) {
            if (entry->value->Type() != VariantType::Array)
                return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
            if (SimpleSubscript(engine, tokens, pos, *entry->value, subscripts[0])) {
                subscriptCount = 1;  // a valid element, and nothing ran that could have moved the entry
            } else {
                if (EvaluateSubscripts(engine, tokens, pos, subscripts, subscriptCount) != 0) return 1;
                entry = vars.Lookup(LookupMode::Any, id, varToken.value.slot.localHint);
                if (!entry || !WritableElement(*entry->value, subscripts, subscriptCount))
                    return engine.Fatal(ErrorId::BadArrayIndex, column);
            }
        }
        if (tokens[size_t(pos)].kind == TokenKind::Member)
            return ReportNotAnObject(engine, tokens[size_t(pos)].column) != 0 ? 1 : 0;
    }
    const TokenKind op = tokens[size_t(pos)].kind;
    if (!IsAssignOperator(op)) return engine.Fatal(ErrorId::NoStatementForAssign, tokens[size_t(pos)].column);
    ++pos;
    Variant value;
    if (EvaluateArgument(engine, tokens, pos, value, kNoEndPosition) != 0) return 1;
    if (tokens[size_t(pos)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos)].column);

    if (!entry) {
        if (engine.optMustDeclareVars || op != TokenKind::Equal)
            return engine.Fatal(ErrorId::UndeclaredVariable, column);
        vars.Create(LookupMode::Any, id, 0, std::move(value));
        return 0;
    }
    // The expression may have run code that changed the variable or shared its array: resolve the target
    // again, so that the write neither touches freed storage nor shows through another copy.
    entry = vars.Lookup(LookupMode::Any, id, varToken.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, column);
    Variant* target = entry->value;
    if (subscriptCount >= 0) {
        target = WritableElement(*target, subscripts, subscriptCount);
        if (!target) return engine.Fatal(ErrorId::BadArrayIndex, column);
    }
    ApplyAssignment(op, *target, std::move(value));
    return 0;
}

// A call whose result is dropped; the call must end the line.
int ExecuteCallOnlyStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    Variant discarded;
    int status = tokens[size_t(pos)].kind == TokenKind::Builtin
                     ? CallBuiltin(engine, tokens, pos, discarded)
                     : CallUserFunction(engine, tokens, pos, discarded);
    if (status != 0 || engine.Stopping()) return 1;
    if (tokens[size_t(pos)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos)].column);
    return 0;
}

namespace {

// RETURN [expression]: only inside a function. The value goes straight into the running call's frame.
int ExecuteReturn(ScriptEngine& engine, TokenList& tokens, int pos) {
    if (engine.runDepth == 1) return engine.Fatal(ErrorId::WrongKeywordAtStart, tokens[size_t(pos)].column);
    int at = pos + 1;
    if (tokens[size_t(at)].kind != TokenKind::EndOfLine) {
        // Nested calls in the expression use frames above this one, so the reference stays valid.
        CallFrame& frame = engine.Frame();
        // An Int32 number or variable alone, the leaf of most recursions, needs no evaluator.
        int32_t value;
        Token& first = tokens[size_t(at)];
        if (tokens[size_t(at) + 1].kind == TokenKind::EndOfLine && Int32Of(engine, first, value)) {
            frame.result->SetInt32(value);
        } else {
            if (EvaluateExpression(engine, tokens, at, *frame.result) != 0) return 1;
            if (tokens[size_t(at)].kind != TokenKind::EndOfLine)
                return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at)].column);
        }
        frame.hasReturn = true;
    }
    engine.returnFromLevel = true;
    return 0;
}

// EXIT [expression]: the script stops with the code. With SetExitCode on, the codes reserved for error
// exits are refused (error 185) before anything stops, so that the report can still appear.
int ExecuteExit(ScriptEngine& engine, TokenList& tokens, int pos) {
    int at = pos + 1;
    if (tokens[size_t(at)].kind != TokenKind::EndOfLine) {
        const int column = tokens[size_t(at)].column;
        Variant code;
        if (EvaluateExpression(engine, tokens, at, code) != 0) return 1;
        if (tokens[size_t(at)].kind != TokenKind::EndOfLine)
            return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at)].column);
        const int32_t exitCode = code.ToInt32();
        if (engine.optSetExitCode && exitCode >= kErrorExitCodeBase)
            return engine.Fatal(ErrorId::ReservedExitCode, column);
        engine.exitCode = exitCode;
    }
    engine.exitMethod = 1;
    engine.returnFromLevel = true;
    engine.runState = RunState::Stopping;
    return 0;
}

// WITH $variable: the variable must hold an object, and With blocks do not nest.
int ExecuteWith(ScriptEngine& engine, TokenList& tokens, int pos) {
    if (engine.withObject.Type() == VariantType::Object)
        return engine.Fatal(ErrorId::NestedWith, tokens[size_t(pos)].column);
    int at = pos + 1;
    const int column = tokens[size_t(at)].column;
    if (tokens[size_t(at)].kind != TokenKind::Variable) return engine.Fatal(ErrorId::WithNeedsObject, column);
    Variant value;
    if (ReadVariable(engine, tokens, at, value) != 0) return 1;
    if (value.Type() != VariantType::Object) return engine.Fatal(ErrorId::WithNeedsObject, column);
    if (tokens[size_t(at)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at)].column);
    engine.withObject = std::move(value);
    return 0;
}

int ExecuteEndWith(ScriptEngine& engine, TokenList& tokens, int pos) {
    if (tokens[size_t(pos) + 1].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos) + 1].column);
    engine.withObject = Variant::FromString(KString());
    return 0;
}

// A Func line met by the main flow: its body runs only when called. The EndFunc line is kept in the
// keyword token once found.
int SkipFunctionBody(ScriptEngine& engine, TokenList& tokens, int pos) {
    Token& func = tokens[size_t(pos)];
    if (func.aux <= 0) {
        const UserFunction* fn = engine.functions.Find(tokens[size_t(pos) + 1].TextPtr());
        func.aux = fn ? fn->endFuncLine : engine.loader.lines.Count();
    }
    engine.nextLine = func.aux + 1;
    return 0;
}

}  // namespace

int ExecuteKeywordStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    switch (static_cast<Keyword>(t.value.i32)) {
    case Keyword::If: return ExecuteIf(engine, tokens, pos);
    case Keyword::Else:
    case Keyword::ElseIf: return ExecuteElse(engine, tokens, pos);
    case Keyword::EndIf:
    case Keyword::EndSelect:
    case Keyword::EndSwitch: return ExecuteEndBlock(engine, tokens, pos);
    case Keyword::While: return ExecuteWhile(engine, tokens, pos);
    case Keyword::WEnd: return ExecuteWEnd(engine, tokens, pos);
    case Keyword::Do: return ExecuteDo(engine, tokens, pos);
    case Keyword::Until: return ExecuteUntil(engine, tokens, pos);
    case Keyword::For: return ExecuteFor(engine, tokens, pos);
    case Keyword::Next: return ExecuteNext(engine, tokens, pos);
    case Keyword::Select:
    case Keyword::Switch: return ExecuteSelect(engine, tokens, pos);
    case Keyword::Case: return ExecuteCase(engine, tokens, pos);
    case Keyword::ContinueCase: return ExecuteContinueCase(engine, tokens, pos);
    case Keyword::ExitLoop: return ExecuteExitLoop(engine, tokens, pos);
    case Keyword::ContinueLoop: return ExecuteContinueLoop(engine, tokens, pos);
    case Keyword::Dim:
    case Keyword::ReDim:
    case Keyword::Local:
    case Keyword::Global:
    case Keyword::Const:
    case Keyword::Static:
    case Keyword::Enum: return ExecuteDeclaration(engine, tokens, pos);
    case Keyword::Func: return SkipFunctionBody(engine, tokens, pos);
    case Keyword::EndFunc: engine.returnFromLevel = true; return 0;
    case Keyword::Return: return ExecuteReturn(engine, tokens, pos);
    case Keyword::Exit: return ExecuteExit(engine, tokens, pos);
    case Keyword::With: return ExecuteWith(engine, tokens, pos);
    case Keyword::EndWith: return ExecuteEndWith(engine, tokens, pos);
    default:  // AND, OR, NOT, THEN, TO, STEP, IN, BYREF, TRUE, FALSE, DEFAULT
        return engine.Fatal(ErrorId::WrongKeywordAtStart, t.column);
    }
}

int RejectStatement(ScriptEngine& engine, const Token& first) {
    // Member statements work on the With block's object, which comes with COM support.
    const bool member = first.kind == TokenKind::Member;
    return engine.Fatal(member ? ErrorId::MemberOutsideWith : ErrorId::CannotParseLine, first.column);
}
