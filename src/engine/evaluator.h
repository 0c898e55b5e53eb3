// engine/evaluator.h: the operator-precedence evaluator that runs expressions straight from a line's
// tokens, and the variable reads and subscript lists it shares with the statements.
#pragma once
#include <cstdint>

#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;
struct VariableEntry;

constexpr int kNoEndPosition = -1;
constexpr int kMaxSubscripts = 64;

// Evaluates the expression at pos into result; it stops at endPos (unless kNoEndPosition) or at the first
// token that ends an expression, and leaves pos there. Returns 0, or 1 when a fatal error has been
// reported or the script is stopping.
int EvaluateExpression(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result,
                       int endPos = kNoEndPosition);

// The evaluator marks "$var op operand" and "$var[index] op operand" expressions (op a comparison, "+", "-"
// or "*", index and operand an Int32 literal or a plain variable) the first time it meets them, in the aux
// field of the token after the variable: the operator, or the "[".
constexpr int32_t kInt32OperationMark = INT32_MIN;
constexpr int32_t kInt32ElementMark = INT32_MIN + 1;

// Whether the expression at pos (ending at endPos or at the first token that ends an expression) is such
// a marked one.
inline bool IsMarkedInt32Operation(const TokenList& tokens, int pos, int endPos) {
    return tokens[size_t(pos)].kind == TokenKind::Variable && pos + 1 != endPos &&
           tokens[size_t(pos) + 1].aux == kInt32OperationMark;
}

// A marked expression at pos whose values are Int32 and whose result is an Int32 or a Bool: worked out
// into result, pos moved past it, true. False, with nothing done, leaves it to EvaluateExpression. The
// evaluator tries this itself; the arguments of direct calls try it first, which saves them the
// evaluator's own entry (conditions use the Test versions below).
bool EvaluateInt32Operation(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos);

// The same for a marked "$var[index] op operand".
inline bool IsMarkedInt32Element(const TokenList& tokens, int pos, int endPos) {
    return tokens[size_t(pos)].kind == TokenKind::Variable && pos + 1 != endPos &&
           tokens[size_t(pos) + 1].aux == kInt32ElementMark;
}
bool EvaluateInt32Element(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, int endPos);

// The two for a condition: the truth of the value (as ToBool would give it) instead of the value.
bool TestInt32Operation(ScriptEngine& engine, TokenList& tokens, int& pos, bool& truth, int endPos);
bool TestInt32Element(ScriptEngine& engine, TokenList& tokens, int& pos, bool& truth, int endPos);

// Reads the variable whose token is at pos, with its subscripts, into result (errors 121 to 124).
int ReadVariable(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result);

// EvaluateExpression for an argument of a call (endPos its closing bracket) or the value of an assignment
// (which ends the line). A lone number or plain variable, the most common of both, is read here; the
// evaluator would come to the same after working out the shape of the expression.
inline int EvaluateArgument(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& value, int endPos) {
    const Token& t = tokens[size_t(pos)];
    const TokenKind next = tokens[size_t(pos) + 1].kind;
    if (pos + 1 == endPos || next == TokenKind::Comma || next == TokenKind::EndOfLine) {
        if (t.kind == TokenKind::Int32) {
            value.SetInt32(t.value.i32);
            ++pos;
            return 0;
        }
        if (t.kind == TokenKind::Variable) return ReadVariable(engine, tokens, pos, value);
    }
    return EvaluateExpression(engine, tokens, pos, value, endPos);
}

// Moves pos over the right-hand operand of a short-circuited AND or OR; false when the brackets do not
// balance before the end of the line.
bool SkipOperand(const TokenList& tokens, int& pos);

// Index of the ")" matching the "(" at open, or -1 when the line ends first; cached in the "(" token.
int MatchingParen(TokenList& tokens, int open);

// The interned name id of a variable token, cached in the token.
int VariableId(ScriptEngine& engine, Token& token);

// A run of "[" expression "]" groups at pos (error 123 for a negative or unclosed subscript). At most
// kMaxSubscripts are stored; count tells how many were given. Returns 0 or 1.
int EvaluateSubscripts(ScriptEngine& engine, TokenList& tokens, int& pos, int32_t* subscripts, int& count);

// The subscript of "[" subscript "]" at pos when it is a number or a plain variable holding an Int32, no
// other "[" follows, and it picks an element of the one-dimensional array in array; pos then moves past
// the "]". False, with pos unchanged, in every other case: the general path then does the whole work
// again, which is safe because reading a number or a plain variable has no effect.
bool SimpleSubscript(ScriptEngine& engine, TokenList& tokens, int& pos, const Variant& array,
                     int32_t& subscript);

// Reports a member access on a value that is not an object (error 169); returns 1 when that stopped the
// script.
int ReportNotAnObject(ScriptEngine& engine, int column);
