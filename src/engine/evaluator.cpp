// engine/evaluator.cpp: expressions run straight from the token list with an operator-precedence parser.
// Both stacks belong to the engine and are shared by nested evaluations, each working above the height it
// found, and the first operand is built in the caller's result, so plain arithmetic allocates nothing.
#include "engine/evaluator.h"

#include <utility>

#include "engine/builtin_args.h"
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
        if (op == kNot || op == kNegate || op == kUnaryPlus) {
            if (count_ < 1) return false;
            Variant& v = Top();
            if (op == kNot)
                v.Not();
            else if (op == kNegate)
                v.Negate();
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

}  // namespace

// Most expressions are one operand, or two with one operator between them: those are evaluated here
// without the operator stacks; everything else continues in the main loop from where this stopped.
int EvaluateExpression(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos) {
    const int firstColumn = tokens[size_t(pos)].column;
    if (pos == endPos || (!IsPlainOperand(tokens[size_t(pos)]) && CallOperandEnd(tokens, pos, endPos) < 0))
        return EvaluateRest(engine, tokens, pos, result, endPos, firstColumn, false);
    if (EvaluateOperand(engine, tokens, pos, result) != 0) return 1;
    if (EndsAfterOperand(tokens, pos, endPos)) return 0;
    const uint8_t op = SingleBinaryOperator(tokens, pos, endPos);
    if (op == kEnd) return EvaluateRest(engine, tokens, pos, result, endPos, firstColumn, true);
    ++pos;
    Variant right;
    if (EvaluateOperand(engine, tokens, pos, right) != 0) return 1;
    ApplyBinary(op, result, right);
    return 0;
}

namespace {

int EvaluateRest(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos,
                 int firstColumn, bool firstOperandRead) {
    Evaluation ev(engine, result, firstOperandRead);
    uint8_t mark = firstOperandRead ? kOperandMark : kNoMark;
    for (;;) {
        Token& t = tokens[size_t(pos)];
        uint8_t c = kEnd;
        if (pos != endPos) {
            switch (t.kind) {
            case TokenKind::String:
            case TokenKind::Int32:
            case TokenKind::Int64:
            case TokenKind::Double:
            case TokenKind::Variable:
            case TokenKind::Macro:
            case TokenKind::Builtin:
            case TokenKind::UserFunction:
                if (ev.ReadOperand(engine, tokens, pos) != 0) return 1;
                mark = kOperandMark;
                continue;
            case TokenKind::Member:
                if (mark == kOperandMark) {
                    // A member after a value that is not an object (objects consume their own chains).
                    if (ReportNotAnObject(engine, t.column) != 0) return 1;
                    ++pos;
                    continue;
                }
                if (ev.ReadOperand(engine, tokens, pos) != 0) return 1;
                mark = kOperandMark;
                continue;
            case TokenKind::Keyword:
                if (IsOperandKeyword(t)) {
                    if (ev.ReadOperand(engine, tokens, pos) != 0) return 1;
                    mark = kOperandMark;
                    continue;
                }
                c = ClassOf(t, false);
                break;
            default: c = ClassOf(t, mark == kOperandMark || mark == kClose); break;
            }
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

int MatchingParen(TokenList& tokens, int open) {
    Token& openToken = tokens[size_t(open)];
    if (openToken.aux > 0) return openToken.aux;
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

int VariableId(ScriptEngine& engine, Token& token) {
    if (token.aux <= 0) token.aux = engine.variables.names.Intern(token.TextPtr()) + 1;
    return token.aux - 1;
}

// [ expression ] ...
int EvaluateSubscripts(ScriptEngine& engine, TokenList& tokens, int& pos, int32_t* subscripts, int& count) {
    count = 0;
    while (tokens[size_t(pos)].kind == TokenKind::LeftBracket) {
        int column = tokens[size_t(pos)].column;
        ++pos;
        Variant value;
        if (EvaluateExpression(engine, tokens, pos, value) != 0) return 1;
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

int ReadVariable(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result) {
    Token& token = tokens[size_t(pos)];
    const int column = token.column;
    const int id = VariableId(engine, token);
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, id, token.value.slot.localHint);
    if (!entry) return engine.Fatal(ErrorId::UndeclaredVariable, column);
    ++pos;
    if (tokens[size_t(pos)].kind != TokenKind::LeftBracket) {
        result = *entry->value;
        ExpandVariableText(engine, result);
        return 0;
    }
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

int ReportNotAnObject(ScriptEngine& engine, int column) {
    // Without a COM error handler (the COM layer installs those) this always stops the script.
    engine.SetErrorValue(int32_t(ErrorId::NotAnObject), false);
    return engine.Fatal(ErrorId::NotAnObject, column);
}
