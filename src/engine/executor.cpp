// engine/executor.cpp: one statement, dispatched on its first token: expression statements, assignments,
// declarations and the skipping of function bodies met by the main flow.
#include "engine/executor.h"

#include <string>
#include <utility>

#include "engine/builtin_args.h"
#include "engine/evaluator.h"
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

// $var [subscripts] op expression, with op one of = += -= *= /= &=
int ExecuteAssignment(ScriptEngine& engine, TokenList& tokens, int pos) {
    Token& varToken = tokens[size_t(pos)];
    const int column = varToken.column;
    const int id = VariableId(engine, varToken);
    VariableStore& vars = engine.variables;
    VariableEntry* entry = vars.Lookup(LookupMode::Any, id);
    ++pos;
    int32_t subscripts[kMaxSubscripts];
    int subscriptCount = -1;  // -1: the variable itself
    if (entry) {
        if (entry->IsConstant()) return engine.Fatal(ErrorId::AssignToConstant, column);
        if (tokens[size_t(pos)].kind == TokenKind::LeftBracket) {
            if (entry->value->Type() != VariantType::Array)
                return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
            if (EvaluateSubscripts(engine, tokens, pos, subscripts, subscriptCount) != 0) return 1;
            entry = vars.Lookup(LookupMode::Any, id);
            if (!entry || !WritableElement(*entry->value, subscripts, subscriptCount))
                return engine.Fatal(ErrorId::BadArrayIndex, column);
        }
        if (tokens[size_t(pos)].kind == TokenKind::Member)
            return ReportNotAnObject(engine, tokens[size_t(pos)].column) != 0 ? 1 : 0;
    }
    const TokenKind op = tokens[size_t(pos)].kind;
    if (!IsAssignOperator(op)) return engine.Fatal(ErrorId::NoStatementForAssign, tokens[size_t(pos)].column);
    ++pos;
    Variant value;
    if (EvaluateExpression(engine, tokens, pos, value) != 0) return 1;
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
    entry = vars.Lookup(LookupMode::Any, id);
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
int ExecuteCallStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    Variant discarded;
    int status = tokens[size_t(pos)].kind == TokenKind::Builtin
                     ? CallBuiltin(engine, tokens, pos, discarded)
                     : CallUserFunction(engine, tokens, pos, discarded);
    if (status != 0 || engine.Stopping()) return 1;
    if (tokens[size_t(pos)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos)].column);
    return 0;
}

int ExecuteKeyword(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    const Keyword k = static_cast<Keyword>(t.value.i32);
    switch (k) {
    case Keyword::Dim:
    case Keyword::ReDim:
    case Keyword::Local:
    case Keyword::Global:
    case Keyword::Const:
    case Keyword::Static:
    case Keyword::Enum: return ExecuteDeclaration(engine, tokens, pos);
    case Keyword::Func: {
        // A definition met by the main flow: its body runs only when called.
        const UserFunction* fn = engine.functions.Find(tokens[size_t(pos) + 1].TextPtr());
        if (fn) engine.nextLine = fn->endFuncLine + 1;
        return 0;
    }
    case Keyword::And:
    case Keyword::Or:
    case Keyword::Not:
    case Keyword::Then:
    case Keyword::To:
    case Keyword::Step:
    case Keyword::In:
    case Keyword::ByRef:
    case Keyword::True:
    case Keyword::False:
    case Keyword::Default: return engine.Fatal(ErrorId::WrongKeywordAtStart, t.column);
    default:
        return engine.FatalText(ErrorId::WrongKeywordAtStart, std::wstring(L"The statement ") +
                                                                  kKeywordNames[t.value.i32] +
                                                                  L" is not available in this version.");
    }
}

}  // namespace

int ExecuteStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::Keyword: return ExecuteKeyword(engine, tokens, pos);
    case TokenKind::Builtin:
    case TokenKind::UserFunction: return ExecuteCallStatement(engine, tokens, pos);
    case TokenKind::Variable: return ExecuteAssignment(engine, tokens, pos);
    case TokenKind::Member:
        // Member statements work on the With block's object, which comes with COM support.
        return engine.Fatal(ErrorId::MemberOutsideWith, t.column);
    case TokenKind::EndOfLine: return 0;
    default: return engine.Fatal(ErrorId::CannotParseLine, t.column);
    }
}
