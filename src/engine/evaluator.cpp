// engine/evaluator.cpp: expressions run straight from the token list with an operator-precedence parser.
// Both stacks belong to the engine and are shared by nested evaluations, each working above the height it
// found, and the first operand is built in the caller's result, so plain arithmetic allocates nothing.
// One- and two-operand expressions take a short path; longer ones of the script's lines are put into
// postfix order the first time they run (see "Postfix code" below).
#include "engine/evaluator.h"

#include <cstdint>
#include <new>
#include <utility>

#include "engine/builtin_args.h"
#include "engine/int32_operands.h"
#include "engine/macros.h"
#include "engine/options.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"

namespace {

// Operator classes; the values index the precedence matrix.
enum OpClass : uint8_t {
    kLess, kGreater, kLessEqual, kGreaterEqual, kNotEqual, kEqual, kStrictEqual, kAnd, kOr, kConcat, kNot,
    kAdd, kSubtract, kMultiply, kDivide, kPower, kNegate, kUnaryPlus, kOpen, kClose, kEnd, kClassCount
};

// Previous-token marks besides the operator classes: nothing yet, and an operand.
constexpr uint8_t kNoMark = 0xFF;
constexpr uint8_t kOperandMark = 0xFE;

enum Action : uint8_t { kShift, kReduce, kCloseBracket, kAccept, kError107, kError108, kError109 };

// Row: class on top of the operator stack; column: incoming class.
constexpr uint8_t kMatrix[kClassCount][kClassCount] = {
    // 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 0 <
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 1 >
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 2 <=
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 3 >=
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 4 <>
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 5 =
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 6 ==
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 7 AND
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 8 OR
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},  // 9 &
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 1},  // 10 NOT
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 1},  // 11 +
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 1},  // 12 -
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 1},  // 13 *
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 1},  // 14 /
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 1},  // 15 ^
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 1},  // 16 unary -
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 2, 1},  // 17 unary +
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4},  // 18 (
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 2, 1},  // 19 )
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3},  // 20 end
};

bool IsOperandKeyword(const Token& t) {
    return t.IsKeyword(Keyword::True) || t.IsKeyword(Keyword::False) || t.IsKeyword(Keyword::Default);
}

// The class of a token that is not an operand; afterOperand tells "+" and "-" apart.
[[gnu::always_inline]] inline uint8_t ClassOf(const Token& t, bool afterOperand) {
    switch (t.kind) {
    case TokenKind::Less: return kLess;
    case TokenKind::Greater: return kGreater;
    case TokenKind::LessEqual: return kLessEqual;
    case TokenKind::GreaterEqual: return kGreaterEqual;
    case TokenKind::NotEqual: return kNotEqual;
    case TokenKind::Equal: return kEqual;
    case TokenKind::StrictEqual: return kStrictEqual;
    case TokenKind::Concat: return kConcat;
    case TokenKind::Plus: return afterOperand ? kAdd : kUnaryPlus;
    case TokenKind::Minus: return afterOperand ? kSubtract : kNegate;
    case TokenKind::Multiply: return kMultiply;
    case TokenKind::Divide: return kDivide;
    case TokenKind::Power: return kPower;
    case TokenKind::LeftParen: return kOpen;
    case TokenKind::RightParen: return kClose;
    case TokenKind::Keyword:
        if (t.IsKeyword(Keyword::And)) return kAnd;
        if (t.IsKeyword(Keyword::Or)) return kOr;
        if (t.IsKeyword(Keyword::Not)) return kNot;
        return kEnd;
    default: return kEnd;
    }
}

// Evaluates one operand token (and what belongs to it: subscripts, call arguments) into target.
[[gnu::always_inline]] inline int EvaluateOperand(ScriptEngine& engine, TokenList& tokens, int& pos,
                                                  Variant& target) {
    Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::String: {
        KString text = t.Text();
        if (engine.optExpandEnvStrings || engine.optExpandVarStrings)
            ExpandStringIfEnabled(engine, text, ExpandSite::Literal);
        target = Variant::FromString(std::move(text));
        break;
    }
    case TokenKind::Int32: target.SetInt32(t.value.i32); break;
    case TokenKind::Int64: target.SetInt64(t.value.i64); break;
    case TokenKind::Double: target.SetDouble(t.value.dbl); break;
    case TokenKind::Keyword:
        if (t.IsKeyword(Keyword::Default))
            target = Variant::MakeDefaultKeyword();
        else
            target.SetBool(t.IsKeyword(Keyword::True));
        break;
    case TokenKind::Variable: return ReadVariable(engine, tokens, pos, target);
    case TokenKind::Macro:
        if (EvaluateMacroToken(engine, t, target) != 0) return 1;
        break;
    case TokenKind::Builtin:
        return CallBuiltin(engine, tokens, pos, target) != 0 || engine.Stopping() ? 1 : 0;
    case TokenKind::UserFunction:
        return CallUserFunction(engine, tokens, pos, target) != 0 || engine.Stopping() ? 1 : 0;
    case TokenKind::Member:
        // A member at the start of an operand reads from the With block's object; objects come with COM.
        return engine.Fatal(ErrorId::MemberOutsideWith, t.column);
    default: return engine.Fatal(ErrorId::BadExpression, t.column);
    }
    ++pos;
    return 0;
}

// The prefix operator classes.
bool IsUnary(uint8_t op) { return op == kNot || op == kNegate || op == kUnaryPlus; }

// Applies a prefix operator class (see IsUnary) to v; "+" leaves it as it is.
[[gnu::always_inline]] inline void ApplyUnary(uint8_t op, Variant& v) {
    if (op == kNot)
        v.Not();
    else if (op == kNegate)
        v.Negate();
}

// Applies a binary operator class to left with right; false for a class that is no binary operator.
[[gnu::always_inline]] inline bool ApplyBinary(uint8_t op, Variant& l, const Variant& r) {
    switch (op) {
    case kLess: l.SetBool(Less(l, r)); break;
    case kGreater: l.SetBool(Less(r, l)); break;
    case kLessEqual: l.SetBool(!Less(r, l)); break;
    case kGreaterEqual: l.SetBool(!Less(l, r)); break;
    case kNotEqual: l.SetBool(!Equal(l, r)); break;
    case kEqual: l.SetBool(Equal(l, r)); break;
    case kStrictEqual: l.SetBool(StrictEqual(l, r)); break;
    case kAnd: l.And(r); break;
    case kOr: l.Or(r); break;
    case kConcat: l.Concat(r); break;
    case kAdd: l.Add(r); break;
    case kSubtract: l.Subtract(r); break;
    case kMultiply: l.Multiply(r); break;
    case kDivide: l.Divide(r); break;
    case kPower: l.Power(r); break;
    default: return false;
    }
    return true;
}

// One evaluation's view of the shared stacks. Operand 0 is the caller's result; the others sit in the
// engine's operand stack above base. Nested evaluations may grow the stack (and move its elements), so
// nothing here keeps a reference across an operand's evaluation.
class Evaluation {
public:
    // firstOperandRead: the result already holds the first operand.
    Evaluation(ScriptEngine& engine, Variant& result, bool firstOperandRead)
        : operands_(engine.evalOperands), operators_(engine.evalOperators), result_(result),
          operandBase_(operands_.size()), operatorBase_(operators_.size()), count_(firstOperandRead ? 1 : 0) {
        operators_.push_back(kEnd);
    }
    ~Evaluation() {
        operands_.erase(operands_.begin() + std::ptrdiff_t(operandBase_), operands_.end());
        operators_.resize(operatorBase_);
    }
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    int Count() const { return count_; }
    Variant& Slot(int i) { return i == 0 ? result_ : operands_[operandBase_ + size_t(i) - 1]; }
    Variant& Top() { return Slot(count_ - 1); }
    uint8_t TopOperator() const { return operators_.back(); }
    void PushOperator(uint8_t c) { operators_.push_back(c); }
    void PopOperator() { operators_.pop_back(); }

    int ReadOperand(ScriptEngine& engine, TokenList& tokens, int& pos) {
        if (count_ == 0) {
            if (EvaluateOperand(engine, tokens, pos, result_) != 0) return 1;
        } else {
            Variant value;
            if (EvaluateOperand(engine, tokens, pos, value) != 0) return 1;
            operands_.push_back(std::move(value));
        }
        ++count_;
        return 0;
    }

    // Applies an operator to the top operands; false when operands are missing.
    bool Apply(uint8_t op) {
        if (IsUnary(op)) {
            if (count_ < 1) return false;
            ApplyUnary(op, Top());
            return true;
        }
        if (count_ < 2) return false;
        if (!ApplyBinary(op, Slot(count_ - 2), Slot(count_ - 1))) return false;
        operands_.pop_back();
        --count_;
        return true;
    }

private:
    std::vector<Variant>& operands_;
    std::vector<uint8_t>& operators_;
    Variant& result_;
    size_t operandBase_;
    size_t operatorBase_;
    int count_;
};

// Operands that are one token, or a variable with its subscripts: reading them cannot start a bracket or
// operator, so the fast path below may read them before it knows the shape of the expression.
[[gnu::always_inline]] inline bool IsPlainOperand(const Token& t) {
    switch (t.kind) {
    case TokenKind::String:
    case TokenKind::Int32:
    case TokenKind::Int64:
    case TokenKind::Double:
    case TokenKind::Variable:
    case TokenKind::Macro: return true;
    case TokenKind::Keyword: return IsOperandKeyword(t);
    default: return false;
    }
}

// Whether the token at pos ends the expression after an operand, as the main loop would decide.
[[gnu::always_inline]] inline bool EndsAfterOperand(const TokenList& tokens, int pos, int endPos) {
    if (pos == endPos) return true;
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::EndOfLine:
    case TokenKind::Comma:
    case TokenKind::LeftBracket:
    case TokenKind::RightBracket:
    case TokenKind::PlusAssign:
    case TokenKind::MinusAssign:
    case TokenKind::MultiplyAssign:
    case TokenKind::DivideAssign:
    case TokenKind::ConcatAssign: return true;
    case TokenKind::Keyword: return ClassOf(t, true) == kEnd && !IsOperandKeyword(t);
    default: return false;
    }
}

// A call operand at pos, a name with its bracketed arguments: the index after its ")", or -1 when pos holds
// no such call inside the expression's end. Finding the bracket evaluates nothing.
[[gnu::always_inline]] inline int CallOperandEnd(TokenList& tokens, int pos, int endPos) {
    const Token& t = tokens[size_t(pos)];
    if (t.kind != TokenKind::Builtin && t.kind != TokenKind::UserFunction) return -1;
    if (pos + 1 == endPos || tokens[size_t(pos) + 1].kind != TokenKind::LeftParen) return -1;
    const int close = MatchingParen(tokens, pos + 1);
    if (close < 0 || (endPos != kNoEndPosition && close >= endPos)) return -1;
    return close + 1;
}

// The binary operator at pos when it is followed by one operand (a single token, or a call) and the end of
// the expression ("$n - 1", "$a[$i] < $pivot", "f($n - 1) + f($n - 2)"); kEnd otherwise. AND and OR are
// left to the main loop.
uint8_t SingleBinaryOperator(TokenList& tokens, int pos, int endPos) {
    if (pos == endPos || pos + 1 == endPos) return kEnd;
    const uint8_t c = ClassOf(tokens[size_t(pos)], true);
    if (c > kPower || c == kAnd || c == kOr || c == kNot) return kEnd;
    const Token& right = tokens[size_t(pos) + 1];
    int after = pos + 2;
    if (IsPlainOperand(right)) {
        if (right.kind == TokenKind::Variable && tokens[size_t(pos) + 2].kind == TokenKind::LeftBracket)
            return kEnd;
    } else {
        after = CallOperandEnd(tokens, pos + 1, endPos);
        if (after < 0) return kEnd;
    }
    return EndsAfterOperand(tokens, after, endPos) ? c : uint8_t(kEnd);
}

// The operator-precedence loop; with firstOperandRead the result already holds the first operand.
int EvaluateRest(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos,
                 int firstColumn, bool firstOperandRead);

// How the loop takes the token at pos: as an operand (read with its subscripts or arguments), a member, or
// an operator whose class goes to c (kEnd where the expression ends). The mark tells "+" and "-" after an
// operand or ")" from prefix ones.
enum class TokenRole : uint8_t { Operand, Member, Operator };

[[gnu::always_inline]] inline TokenRole RoleOf(const TokenList& tokens, int pos, int endPos, uint8_t mark,
                                               uint8_t& c) {
    c = kEnd;
    if (pos == endPos) return TokenRole::Operator;
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::String:
    case TokenKind::Int32:
    case TokenKind::Int64:
    case TokenKind::Double:
    case TokenKind::Variable:
    case TokenKind::Macro:
    case TokenKind::Builtin:
    case TokenKind::UserFunction: return TokenRole::Operand;
    case TokenKind::Member: return TokenRole::Member;
    case TokenKind::Keyword:
        if (IsOperandKeyword(t)) return TokenRole::Operand;
        c = ClassOf(t, false);
        return TokenRole::Operator;
    default: c = ClassOf(t, mark == kOperandMark || mark == kClose); return TokenRole::Operator;
    }
}

// --- Postfix code ----------------------------------------------------------------------------------------
// An expression of a script line that reaches the main loop after its first operand, or that starts with
// a prefix "-", "+" or NOT, is put into postfix order the first time it runs, by the loop itself run dry:
// operands are not evaluated, only stepped over. Every run then evaluates the operands in the same order
// with the same code and applies the operators in the order the loop would, without looking at the shape
// again. Where the loop would decide at run time whether AND or OR skips its right-hand side, the code
// branches, and both ways are compiled. Only expressions the loop accepts on every way are compiled, so
// every error still comes from evaluating an operand, exactly as before; members and anything malformed
// stay with the loop. The operator token where the loop starts keeps the expression's index plus 1 in its
// aux field (-1: not compiled).
//
// Code items: an operand's token index (0 or more); an operator class c as -(c + 1); kCodeEnd followed by
// the position where the evaluation stops; kCodeAnd or kCodeOr followed by the index of the code that
// runs when the left-hand side decides (the right-hand side skipped).
constexpr int32_t kCodeEnd = -100;
constexpr int32_t kCodeAnd = -101;
constexpr int32_t kCodeOr = -102;
// Each AND or OR doubles the code after it: expressions with more of them stay with the loop.
constexpr int kMaxBranches = 6;
// Operands a compiled expression may hold at once besides the result; deeper ones stay with the loop.
constexpr int kFrameSlots = 8;

// Operator tokens, the only tokens at which a compiled expression can start: their aux field is free. With
// the first operand read the loop starts at a binary operator, otherwise at a prefix one.
bool IsOperatorToken(const Token& t, bool firstOperandRead) {
    if (!firstOperandRead)
        return t.kind == TokenKind::Minus || t.kind == TokenKind::Plus || t.IsKeyword(Keyword::Not);
    switch (t.kind) {
    case TokenKind::Keyword: return t.IsKeyword(Keyword::And) || t.IsKeyword(Keyword::Or);
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::NotEqual:
    case TokenKind::Equal:
    case TokenKind::StrictEqual:
    case TokenKind::Concat:
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Multiply:
    case TokenKind::Divide:
    case TokenKind::Power: return true;
    default: return false;
    }
}

// Where an operand starting at pos ends when its evaluation succeeds (a successful evaluation consumes
// balanced brackets only), or -1 for an operand the dry run does not step over.
int OperandEnd(TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::String:
    case TokenKind::Int32:
    case TokenKind::Int64:
    case TokenKind::Double:
    case TokenKind::Macro: return pos + 1;
    case TokenKind::Keyword: return IsOperandKeyword(t) ? pos + 1 : -1;
    case TokenKind::Variable: {
        int at = pos + 1;
        while (tokens[size_t(at)].kind == TokenKind::LeftBracket) {
            for (int depth = 0;; ++at) {
                const TokenKind k = tokens[size_t(at)].kind;
                if (k == TokenKind::EndOfLine) return -1;
                if (k == TokenKind::LeftBracket) ++depth;
                if (k == TokenKind::RightBracket && --depth == 0) break;
            }
            ++at;
        }
        return at;
    }
    case TokenKind::Builtin:
    case TokenKind::UserFunction: {
        if (tokens[size_t(pos) + 1].kind != TokenKind::LeftParen) return -1;
        const int close = MatchingParen(tokens, pos + 1);
        return close < 0 ? -1 : close + 1;
    }
    default: return -1;
    }
}

// The state of the dry run, copied where the code branches.
struct DryRun {
    int pos;
    std::vector<uint8_t> operators;
    int count;
    uint8_t mark;
};

// Emits an operator the loop applies; false where the loop would find its operands missing.
bool EmitOperator(DryRun& run, uint8_t op, std::vector<int32_t>& code) {
    if (run.count < (IsUnary(op) ? 1 : 2)) return false;
    code.push_back(-int32_t(op) - 1);
    if (!IsUnary(op)) --run.count;
    return true;
}

// The dry run of EvaluateRest from a state until the loop accepts; false where the loop would report an
// error or take a path the postfix code does not have.
bool CompileFrom(TokenList& tokens, int endPos, DryRun run, std::vector<int32_t>& code, int& depth,
                 int& branches) {
    for (;;) {
        uint8_t c;
        const TokenRole role = RoleOf(tokens, run.pos, endPos, run.mark, c);
        if (role == TokenRole::Member) return false;
        if (role == TokenRole::Operand) {
            const int end = OperandEnd(tokens, run.pos);
            if (end < 0) return false;
            code.push_back(run.pos);
            run.pos = end;
            if (++run.count > depth) depth = run.count;
            run.mark = kOperandMark;
            continue;
        }
        if (c != kEnd) ++run.pos;
        for (;;) {
            const uint8_t top = run.operators.back();
            switch (kMatrix[top][c]) {
            case kShift:
                run.operators.push_back(c);
                run.mark = c;
                if ((c == kAnd || c == kOr) && run.count >= 1) {
                    // The way on which the left-hand side decides: the right-hand side skipped, the
                    // operator gone and the left-hand side's truth in its place.
                    DryRun skip = run;
                    if (++branches > kMaxBranches || !SkipOperand(tokens, skip.pos)) return false;
                    skip.operators.pop_back();
                    skip.mark = kOperandMark;
                    code.push_back(c == kAnd ? kCodeAnd : kCodeOr);
                    const size_t target = code.size();
                    code.push_back(0);
                    if (!CompileFrom(tokens, endPos, run, code, depth, branches)) return false;
                    code[target] = int32_t(code.size());
                    return CompileFrom(tokens, endPos, std::move(skip), code, depth, branches);
                }
                break;
            case kReduce:
                if (!EmitOperator(run, top, code)) return false;
                run.operators.pop_back();
                continue;
            case kCloseBracket:
                while (run.operators.back() != kOpen) {
                    if (run.operators.back() == kEnd || !EmitOperator(run, run.operators.back(), code))
                        return false;
                    run.operators.pop_back();
                }
                run.operators.pop_back();
                run.mark = kClose;
                break;
            case kAccept:
                if (run.count != 1) return false;
                code.push_back(kCodeEnd);
                code.push_back(run.pos);
                return true;
            default: return false;
            }
            break;
        }
    }
}

// The compiled expression for the operator token at pos, compiling it on first use; null where the loop
// has to run. Only the token lists of the script's lines are compiled: those of dynamic evaluations are
// short-lived, and their tokens' fields say nothing about the next list at the same place.
const CompiledExpression* CompiledAt(ScriptEngine& engine, TokenList& tokens, int pos, int endPos,
                                     bool firstOperandRead) {
    Token& at = tokens[size_t(pos)];
    if (at.aux < 0 || !IsOperatorToken(at, firstOperandRead)) return nullptr;
    LineStore& lines = engine.loader.lines;
    const int line = engine.currentLine;
    if (line < 1 || line > lines.Count() || &tokens != &lines.Tokens(line)) return nullptr;
    if (at.aux == 0) {
        std::vector<int32_t>& code = engine.compiledCode;
        const size_t first = code.size();
        const int read = firstOperandRead ? 1 : 0;
        CompiledExpression compiled{int32_t(first), endPos, read, firstOperandRead};
        const DryRun start{pos, {kEnd}, read, firstOperandRead ? kOperandMark : kNoMark};
        int branches = 0;
        if (!CompileFrom(tokens, endPos, start, code, compiled.depth, branches) || compiled.depth < 1 ||
            compiled.depth > kFrameSlots + 1) {
            code.resize(first);
            at.aux = -1;
            return nullptr;
        }
        engine.compiledExpressions.push_back(compiled);
        at.aux = int32_t(engine.compiledExpressions.size());
    }
    const CompiledExpression& compiled = engine.compiledExpressions[size_t(at.aux) - 1];
    return compiled.endPos == endPos && compiled.firstOperandRead == firstOperandRead ? &compiled : nullptr;
}

// Runs a compiled expression (with its first operand in result when it was compiled so). Operand 0 is
// the result; the others live in slots on this frame, so that an operand is evaluated straight into its
// slot (a nested evaluation can move the engine's stacks, never these). A slot freed by an operator is
// cleared at once, which leaves it as a fresh Variant for the next operand.
int RunCompiled(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result,
                const CompiledExpression compiled) {
    alignas(Variant) unsigned char raw[kFrameSlots * sizeof(Variant)];
    Variant* const frame = reinterpret_cast<Variant*>(raw);
    const int slots = compiled.depth - 1;
    for (int k = 0; k < slots; ++k) new (&frame[k]) Variant();
    struct Release {
        Variant* frame;
        int slots;
        ~Release() {
            for (int k = 0; k < slots; ++k) frame[k].~Variant();
        }
    } release{frame, slots};
    auto slot = [&](int k) -> Variant& { return k == 0 ? result : frame[k - 1]; };
    // The code may grow while an operand runs (nested evaluations compile too): read it by index.
    const std::vector<int32_t>& code = engine.compiledCode;
    size_t i = size_t(compiled.first);
    if (!compiled.firstOperandRead) {  // the code then starts with the first operand
        int at = code[i++];
        if (EvaluateOperand(engine, tokens, at, result) != 0) return 1;
    }
    int count = 1;
    for (;; ++i) {
        const int32_t item = code[i];
        if (item >= 0) {
            int at = item;
            if (EvaluateOperand(engine, tokens, at, frame[count - 1]) != 0) return 1;
            ++count;
        } else if (item > kCodeEnd) {
            const uint8_t op = uint8_t(-item - 1);
            if (IsUnary(op)) {
                ApplyUnary(op, slot(count - 1));
            } else {
                ApplyBinary(op, slot(count - 2), slot(count - 1));
                frame[count - 2].Clear();
                --count;
            }
        } else if (item == kCodeEnd) {
            pos = code[i + 1];
            return 0;
        } else {
            Variant& left = slot(count - 1);
            const bool truth = left.ToBool();
            if (truth == (item == kCodeOr)) {
                left.SetBool(truth);
                i = size_t(code[i + 1]) - 1;
            } else {
                ++i;
            }
        }
    }
}

// "$var op operand" and "$var[index] op operand", with op a comparison, "+", "-" or "*", index and operand
// each an Int32 literal or a plain variable, and nothing more in the expression: the shape of most loop
// conditions and of most call arguments. The short path below marks such an expression in the aux field
// of the token after its first one (the operator, or the "[" of the element), so that later runs know the
// shape without looking at it. Operator tokens keep there the postfix code of an expression that the loop
// starts at them, and the short path's expressions never reach the loop; a mark, being negative, reads
// there as "not compiled". "[" tokens keep nothing else. The two marks are declared in the header, since
// the hottest callers test them too; besides them, every other operator token the short path has met
// gets this mark, so that it looks at the shape once.
constexpr int32_t kTwoOperandMark = INT32_MIN + 2;

// Whether a token is an Int32 literal or a variable without subscripts (at the end of an expression).
bool IsInt32Candidate(const TokenList& tokens, int pos) {
    const TokenKind k = tokens[size_t(pos)].kind;
    return k == TokenKind::Int32 ||
           (k == TokenKind::Variable && tokens[size_t(pos) + 1].kind != TokenKind::LeftBracket);
}

// Marks the expression whose operator token the short path has met at pos, its first operand ending there.
[[gnu::noinline]] void MarkOperator(TokenList& tokens, int pos, uint8_t op) {
    tokens[size_t(pos)].aux = kTwoOperandMark;
    const bool int32Operator = op <= kEqual || op == kAdd || op == kSubtract || op == kMultiply;
    if (!int32Operator || !IsInt32Candidate(tokens, pos + 1)) return;
    if (tokens[size_t(pos) - 1].kind == TokenKind::Variable) {
        tokens[size_t(pos)].aux = kInt32OperationMark;
    } else if (pos >= 4 && tokens[size_t(pos) - 1].kind == TokenKind::RightBracket &&
               tokens[size_t(pos) - 3].kind == TokenKind::LeftBracket &&
               tokens[size_t(pos) - 4].kind == TokenKind::Variable &&
               (tokens[size_t(pos) - 2].kind == TokenKind::Int32 ||
                tokens[size_t(pos) - 2].kind == TokenKind::Variable)) {
        tokens[size_t(pos) - 3].aux = kInt32ElementMark;
    }
}

// a op b as the general path computes it for two Int32 values, into out (a Variant, or a TruthOf for a
// condition); false where the result would be no Int32 (an overflow).
template <typename Out>
[[gnu::always_inline]] inline bool ApplyInt32(TokenKind op, int32_t a, int32_t b, Out& out) {
    int32_t r;
    switch (op) {
    case TokenKind::Less: out.SetBool(a < b); return true;
    case TokenKind::Greater: out.SetBool(a > b); return true;
    case TokenKind::LessEqual: out.SetBool(a <= b); return true;
    case TokenKind::GreaterEqual: out.SetBool(a >= b); return true;
    case TokenKind::NotEqual: out.SetBool(a != b); return true;
    case TokenKind::Equal: out.SetBool(a == b); return true;
    case TokenKind::Plus:
        if (__builtin_add_overflow(a, b, &r)) return false;
        break;
    case TokenKind::Minus:
        if (__builtin_sub_overflow(a, b, &r)) return false;
        break;
    case TokenKind::Multiply:
        if (__builtin_mul_overflow(a, b, &r)) return false;
        break;
    default: return false;
    }
    out.SetInt32(r);
    return true;
}

// Where a condition wants only the truth of the value: what ToBool would make of the Bool or Int32.
struct TruthOf {
    bool& truth;
    void SetBool(bool b) { truth = b; }
    void SetInt32(int32_t v) { truth = v != 0; }
};

template <typename Out>
[[gnu::always_inline]] inline bool Int32Operation(ScriptEngine& engine, TokenList& tokens, int& pos, Out& out,
                                                  int endPos) {
    int32_t a;
    int32_t b;
    if (pos + 2 == endPos || !Int32Of(engine, tokens[size_t(pos) + 2], b) ||
        !EndsAfterOperand(tokens, pos + 3, endPos) || !Int32Of(engine, tokens[size_t(pos)], a) ||
        !ApplyInt32(tokens[size_t(pos) + 1].kind, a, b, out))
        return false;
    pos += 3;
    return true;
}

template <typename Out>
[[gnu::always_inline]] inline bool Int32Element(ScriptEngine& engine, TokenList& tokens, int& pos, Out& out,
                                                int endPos) {
    if (pos + 4 == endPos || pos + 5 == endPos) return false;
    int32_t a;
    int32_t b;
    if (!Int32ElementOf(engine, tokens, pos, a) || !Int32Of(engine, tokens[size_t(pos) + 5], b) ||
        !EndsAfterOperand(tokens, pos + 6, endPos) || !ApplyInt32(tokens[size_t(pos) + 4].kind, a, b, out))
        return false;
    pos += 6;
    return true;
}

}  // namespace

// The marked expressions at pos when their numbers are held as Int32 and the result is an Int32 or a Bool:
// they are worked out in one go. False (pos and result untouched) leaves them to the general path, which
// then comes to the same result or reports the error: nothing here has an effect the general path would
// not have. The mark belongs to the tokens, the end to this evaluation: it is checked each time.
[[gnu::noinline]] bool EvaluateInt32Operation(ScriptEngine& engine, TokenList& tokens, int& pos,
                                              Variant& result, int endPos) {
    return Int32Operation(engine, tokens, pos, result, endPos);
}

[[gnu::noinline]] bool EvaluateInt32Element(ScriptEngine& engine, TokenList& tokens, int& pos,
                                            Variant& result, int endPos) {
    return Int32Element(engine, tokens, pos, result, endPos);
}

[[gnu::noinline]] bool TestInt32Operation(ScriptEngine& engine, TokenList& tokens, int& pos, bool& truth,
                                          int endPos) {
    TruthOf out{truth};
    return Int32Operation(engine, tokens, pos, out, endPos);
}

[[gnu::noinline]] bool TestInt32Element(ScriptEngine& engine, TokenList& tokens, int& pos, bool& truth,
                                        int endPos) {
    TruthOf out{truth};
    return Int32Element(engine, tokens, pos, out, endPos);
}

// Most expressions are one operand, or two with one operator between them: those are evaluated here
// without the operator stacks; everything else continues in the main loop from where this stopped. The
// marked "$var op operand" expressions come first.
int EvaluateExpression(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos) {
    if (pos + 1 != endPos) {
        const int32_t mark = tokens[size_t(pos) + 1].aux;
        if (mark == kInt32OperationMark) {
            if (EvaluateInt32Operation(engine, tokens, pos, result, endPos)) return 0;
        } else if (mark == kInt32ElementMark) {
            if (EvaluateInt32Element(engine, tokens, pos, result, endPos)) return 0;
        }
    }
    const int firstColumn = tokens[size_t(pos)].column;
    if (pos == endPos || (!IsPlainOperand(tokens[size_t(pos)]) && CallOperandEnd(tokens, pos, endPos) < 0))
        return EvaluateRest(engine, tokens, pos, result, endPos, firstColumn, false);
    if (EvaluateOperand(engine, tokens, pos, result) != 0) return 1;
    if (EndsAfterOperand(tokens, pos, endPos)) return 0;
    const uint8_t op = SingleBinaryOperator(tokens, pos, endPos);
    if (op == kEnd) return EvaluateRest(engine, tokens, pos, result, endPos, firstColumn, true);
    if (tokens[size_t(pos)].aux == 0) [[unlikely]]
        MarkOperator(tokens, pos, op);
    ++pos;
    Variant right;
    if (EvaluateOperand(engine, tokens, pos, right) != 0) return 1;
    ApplyBinary(op, result, right);
    return 0;
}

namespace {

int EvaluateRest(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos,
                 int firstColumn, bool firstOperandRead) {
    if (const CompiledExpression* compiled = CompiledAt(engine, tokens, pos, endPos, firstOperandRead))
        return RunCompiled(engine, tokens, pos, result, *compiled);
    Evaluation ev(engine, result, firstOperandRead);
    uint8_t mark = firstOperandRead ? kOperandMark : kNoMark;
    for (;;) {
        uint8_t c;
        const TokenRole role = RoleOf(tokens, pos, endPos, mark, c);
        if (role == TokenRole::Member && mark == kOperandMark) {
            // A member after a value that is not an object (objects consume their own chains).
            if (ReportNotAnObject(engine, tokens[size_t(pos)].column) != 0) return 1;
            ++pos;
            continue;
        }
        if (role != TokenRole::Operator) {
            if (ev.ReadOperand(engine, tokens, pos) != 0) return 1;
            mark = kOperandMark;
            continue;
        }
        if (c != kEnd) ++pos;

        for (;;) {
            uint8_t top = ev.TopOperator();
            switch (kMatrix[top][c]) {
            case kShift:
                ev.PushOperator(c);
                mark = c;
                if ((c == kAnd || c == kOr) && ev.Count() >= 1) {
                    bool left = ev.Top().ToBool();
                    if (left == (c == kOr)) {
                        // Short circuit: the right-hand side is neither evaluated nor checked.
                        if (!SkipOperand(tokens, pos))
                            return engine.Fatal(ErrorId::BadExpression, firstColumn);
                        ev.Top().SetBool(left);
                        ev.PopOperator();
                        mark = kOperandMark;
                    }
                }
                break;
            case kReduce:
                if (!ev.Apply(top)) return engine.Fatal(ErrorId::BadExpression, firstColumn);
                ev.PopOperator();
                continue;
            case kCloseBracket:
                while (ev.TopOperator() != kOpen) {
                    if (ev.TopOperator() == kEnd)
                        return engine.Fatal(ErrorId::UnbalancedBrackets, firstColumn);
                    if (!ev.Apply(ev.TopOperator())) return engine.Fatal(ErrorId::BadExpression, firstColumn);
                    ev.PopOperator();
                }
                ev.PopOperator();
                mark = kClose;
                break;
            case kAccept:
                if (ev.Count() != 1) return engine.Fatal(ErrorId::BadExpression, firstColumn);
                return 0;
            case kError107: return engine.Fatal(ErrorId::MissingRightParen, firstColumn);
            case kError108: return engine.Fatal(ErrorId::NoOperation, firstColumn);
            default: return engine.Fatal(ErrorId::UnbalancedBrackets, firstColumn);
            }
            break;
        }
    }
}

}  // namespace

// Stops before a comma or a keyword other than NOT, TRUE, FALSE and DEFAULT at bracket depth 0, and
// before a ")" that has no "(" in the skipped part.
bool SkipOperand(const TokenList& tokens, int& pos) {
    int depth = 0;
    for (;; ++pos) {
        const Token& t = tokens[size_t(pos)];
        switch (t.kind) {
        case TokenKind::EndOfLine: return depth == 0;
        case TokenKind::LeftParen: ++depth; break;
        case TokenKind::RightParen:
            if (depth == 0) return true;
            --depth;
            break;
        case TokenKind::Comma:
            if (depth == 0) return true;
            break;
        case TokenKind::Keyword:
            if (depth == 0 && !t.IsKeyword(Keyword::Not) && !IsOperandKeyword(t)) return true;
            break;
        default: break;
        }
    }
}

[[gnu::noinline]] static int ScanMatchingParen(TokenList& tokens, int open) {
    Token& openToken = tokens[size_t(open)];
    int depth = 0;
    for (int i = open; tokens[size_t(i)].kind != TokenKind::EndOfLine; ++i) {
        TokenKind k = tokens[size_t(i)].kind;
        if (k == TokenKind::LeftParen) {
            ++depth;
        } else if (k == TokenKind::RightParen && --depth == 0) {
            openToken.aux = i;
            return i;
        }
    }
    return -1;
}

int MatchingParen(TokenList& tokens, int open) {
    const int cached = tokens[size_t(open)].aux;
    return cached > 0 ? cached : ScanMatchingParen(tokens, open);
}

[[gnu::noinline]] static int InternVariableName(ScriptEngine& engine, Token& token) {
    token.aux = engine.variables.names.Intern(token.TextPtr()) + 1;
    return token.aux - 1;
}

int VariableId(ScriptEngine& engine, Token& token) {
    if (token.aux > 0) [[likely]] return token.aux - 1;
    return InternVariableName(engine, token);
}

// [ expression ] ...
int EvaluateSubscripts(ScriptEngine& engine, TokenList& tokens, int& pos, int32_t* subscripts, int& count) {
    count = 0;
    while (tokens[size_t(pos)].kind == TokenKind::LeftBracket) {
        int column = tokens[size_t(pos)].column;
        ++pos;
        Variant value;
        // Most subscripts are one number or one plain variable: read those without the evaluator, which
        // would do the same after working out the expression's shape. (Such a token is never the line's
        // end, so the one after it exists.)
        const Token& first = tokens[size_t(pos)];
        const bool single = (first.kind == TokenKind::Int32 || first.kind == TokenKind::Variable) &&
                            tokens[size_t(pos) + 1].kind == TokenKind::RightBracket;
        if (single && first.kind == TokenKind::Int32) {
            value.SetInt32(first.value.i32);
            ++pos;
        } else if (single) {
            if (ReadVariable(engine, tokens, pos, value) != 0) return 1;
        } else if (EvaluateExpression(engine, tokens, pos, value) != 0) {
            return 1;
        }
        int32_t subscript = value.ToInt32();
        if (subscript < 0 || tokens[size_t(pos)].kind != TokenKind::RightBracket)
            return engine.Fatal(ErrorId::BadArrayVariable, column);
        if (count < kMaxSubscripts) subscripts[count] = subscript;
        ++count;
        ++pos;
    }
    return 0;
}

// The copy of a String read from a variable, with the expansions the options ask for. The test of the
// options is inline: it is all that most reads ever see.
static void ExpandVariableTextSlow(ScriptEngine& engine, Variant& value) {
    if (value.Type() != VariantType::String) return;
    KString text = value.ToText();
    if (ExpandStringIfEnabled(engine, text, ExpandSite::VariableRead))
        value = Variant::FromString(std::move(text));
}

static inline void ExpandVariableText(ScriptEngine& engine, Variant& value) {
    if (engine.optExpandEnvStrings || engine.optExpandVarStrings) ExpandVariableTextSlow(engine, value);
}

bool SimpleSubscript(ScriptEngine& engine, TokenList& tokens, int& pos, const Variant& array,
                     int32_t& subscript) {
    if (tokens[size_t(pos) + 2].kind != TokenKind::RightBracket ||
        tokens[size_t(pos) + 3].kind == TokenKind::LeftBracket ||
        !SimpleIndex(engine, tokens[size_t(pos) + 1], array, subscript))
        return false;
    pos += 3;
    return true;
}

// $var[subscripts]: the element, after the fast path below has found the variable.
[[gnu::noinline]] static int ReadElement(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result,
                                         VariableEntry* entry) {
    int32_t subscript;
    if (SimpleSubscript(engine, tokens, pos, *entry->value, subscript)) {
        result = entry->value->Array().Read(subscript);
        ExpandVariableText(engine, result);
        return 0;
    }
    Token& token = tokens[size_t(pos) - 1];
    const int column = token.column;
    const int id = token.aux - 1;
    if (entry->value->Type() != VariantType::Array) return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
    int32_t subscripts[kMaxSubscripts];
    int count = 0;
    if (EvaluateSubscripts(engine, tokens, pos, subscripts, count) != 0) return 1;
    // A subscript may have called code that changed the variable: look it up again.
    entry = engine.variables.Lookup(LookupMode::Any, id, token.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, column);
    Variant& value = *entry->value;
    if (value.Type() != VariantType::Array) return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
    Variant* element =
        count <= kMaxSubscripts ? value.Array().Element({subscripts, size_t(count)}, false) : nullptr;
    if (!element) return engine.Fatal(ErrorId::BadArrayIndex, column);
    result = *element;
    ExpandVariableText(engine, result);
    return 0;
}

// The plain read is most of all reads: it stays small so that the evaluator can take it inline.
int ReadVariable(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result) {
    Token& token = tokens[size_t(pos)];
    const int id = VariableId(engine, token);
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, id, token.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, token.column);
    ++pos;
    if (tokens[size_t(pos)].kind == TokenKind::LeftBracket)
        return ReadElement(engine, tokens, pos, result, entry);
    result = *entry->value;
    ExpandVariableText(engine, result);
    return 0;
}

int ReportNotAnObject(ScriptEngine& engine, int column) {
    // Without a COM error handler (the COM layer installs those) this always stops the script.
    engine.SetErrorValue(int32_t(ErrorId::NotAnObject), false);
    return engine.Fatal(ErrorId::NotAnObject, column);
}
