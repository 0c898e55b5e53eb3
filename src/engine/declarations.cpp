// engine/declarations.cpp: the declaration statements Dim, Local, Global, ReDim, Const, Static and Enum,
// with dimensions and array initializers. Every item looks its variable up again before storing, because
// an initializer may run code that changes the variable tables.
#include <algorithm>
#include <span>
#include <utility>

#include "engine/evaluator.h"
#include "engine/executor.h"
#include "engine/script_engine.h"

namespace {

// Sizes hold one group more than an array may have, so ParseDimensions can store the extra group
// and report it as too many subscripts rather than as a bad group.
constexpr int kMaxDimensionGroups = ArrayObject::kMaxDimensions + 1;  // one more than allowed, for error 125

// Only the first count entries of sizes are meaningful; Span exposes exactly those to the array
// code.
struct Dimensions {
    int32_t sizes[kMaxDimensionGroups];
    int count = 0;
    std::span<const int32_t> Span() const { return {sizes, size_t(count)}; }
};

// Neither helper checks bounds; the scanning loops below stop only at EndOfLine or a top-level
// comma, so every token line is expected to end with EndOfLine.
bool Is(const TokenList& tokens, int pos, TokenKind kind) { return tokens[size_t(pos)].kind == kind; }
int ColumnAt(const TokenList& tokens, int pos) { return tokens[size_t(pos)].column; }

// "[" size "]" ... of a declaration. Each size must be above 0 and closed (123); 65 groups are error 125,
// and a 66th group already fails the subscript check (123); more than 16777216 elements are error 130.
int ParseDimensions(ScriptEngine& engine, TokenList& tokens, int& pos, int varColumn, Dimensions& dims) {
    // Reset so a Dimensions reused by a caller never keeps groups from an earlier item.
    dims.count = 0;
    while (Is(tokens, pos, TokenKind::LeftBracket)) {
        int column = ColumnAt(tokens, pos);
        // Checked before storing, so sizes never overflows; once kMaxDimensionGroups groups are
        // stored, the next "[" fails at its own column.
        if (dims.count == kMaxDimensionGroups) return engine.Fatal(ErrorId::BadArrayVariable, column);
        ++pos;
        if (Is(tokens, pos, TokenKind::RightBracket))
            return engine.Fatal(ErrorId::DimWithoutSubscripts, column);
        Variant size;
        if (EvaluateExpression(engine, tokens, pos, size) != 0) return 1;
        // The size is whatever the expression converts to as Int32; [0] or [-2] fails as 123 at
        // the bracket's column, as does a size not followed by "]".
        int32_t n = size.ToInt32();
        if (n <= 0 || !Is(tokens, pos, TokenKind::RightBracket))
            return engine.Fatal(ErrorId::BadArrayVariable, column);
        dims.sizes[dims.count++] = n;
        ++pos;
    }
    // Too many groups and too many elements are both reported at the variable's column, not at a
    // bracket.
    if (dims.count > ArrayObject::kMaxDimensions) return engine.Fatal(ErrorId::TooManySubscripts, varColumn);
    // CheckSizes judges the whole shape, so the element limit applies to the product of all sizes.
    if (dims.count > 0 && ArrayObject::CheckSizes(dims.Span()) != ArrayObject::SizeCheck::Ok)
        return engine.Fatal(ErrorId::ArrayTooBig, varColumn);
    return 0;
}

// Whether the initializer at pos names the variable id before the comma that ends the item.
int FindSelfReference(ScriptEngine& engine, TokenList& tokens, int pos, int id) {
    // Depth counts open parentheses and brackets, so a comma inside a call or subscript, as in
    // f($a, $b), does not end the item; a match at any depth counts. Returns the token's position,
    // or -1.
    int depth = 0;
    for (;; ++pos) {
        Token& t = tokens[size_t(pos)];
        switch (t.kind) {
        case TokenKind::EndOfLine: return -1;
        case TokenKind::LeftParen:
        case TokenKind::LeftBracket: ++depth; break;
        case TokenKind::RightParen:
        case TokenKind::RightBracket: --depth; break;
        case TokenKind::Comma:
            if (depth == 0) return -1;
            break;
        case TokenKind::Variable:
            if (VariableId(engine, t) == id) return pos;
            break;
        default: break;
        }
    }
}

// Moves pos over an initializer that is not run: to the comma that ends the item or the end of the line.
void SkipInitializer(const TokenList& tokens, int& pos) {
    // Same boundary rule as FindSelfReference; pos is left on the ending comma or EndOfLine so
    // NextItem can read it.
    int depth = 0;
    for (;; ++pos) {
        TokenKind k = tokens[size_t(pos)].kind;
        if (k == TokenKind::EndOfLine || (k == TokenKind::Comma && depth == 0)) return;
        if (k == TokenKind::LeftParen || k == TokenKind::LeftBracket) ++depth;
        if (k == TokenKind::RightParen || k == TokenKind::RightBracket) --depth;
    }
}

// The variable being declared, found again by its name in the tables its declaration searches.
class DeclaredVariable {
public:
    // Holds the scope mode and id, not a Variant*, because evaluating an initializer may change
    // the variable tables; Find can return null if the variable is gone.
    DeclaredVariable(ScriptEngine& engine, LookupMode mode, int id) : engine_(engine), mode_(mode), id_(id) {}
    Variant* Find() {
        VariableEntry* e = engine_.variables.Lookup(mode_, id_);
        return e ? e->value : nullptr;
    }
    int Id() const { return id_; }

    // [ item, item, ... ] with one nested list per further dimension.
    int FillArray(TokenList& tokens, int& pos) {
        Variant* array = Find();
        // A non-array gives 0 dimensions, so the first FillLevel call fails with 125.
        dimensionCount_ = array && array->Type() == VariantType::Array ? array->Array().DimensionCount() : 0;
        return FillLevel(tokens, pos, 1);
    }

private:
    // pos is on the "[" of this level. For $a[2][2] = [[1,2],[3,4]]: level 1 sets index 0 and
    // recurses, level 2 stores (0,0)=1 and (0,1)=2; back at level 1 the comma makes index 1 and
    // the next list stores (1,0)=3 and (1,1)=4.
    int FillLevel(TokenList& tokens, int& pos, int level) {
        // Checked before subscripts_ is written, so level never exceeds dimensionCount_ and the
        // index stays inside subscripts_.
        if (level > dimensionCount_) return engine_.Fatal(ErrorId::TooManySubscripts, ColumnAt(tokens, pos));
        subscripts_[level - 1] = 0;
        ++pos;
        for (;;) {
            if (Is(tokens, pos, TokenKind::LeftBracket)) {
                if (FillLevel(tokens, pos, level + 1) != 0) return 1;
            } else {
                int column = ColumnAt(tokens, pos);
                // A plain value is only allowed at the innermost level; [1, 2] for a
                // two-dimensional array fails here with 126.
                if (level < dimensionCount_) return engine_.Fatal(ErrorId::DimWithoutSubscripts, column);
                Variant value;
                if (EvaluateExpression(engine_, tokens, pos, value) != 0) return 1;
                // Looked up again after the evaluation, which may have replaced or resized the
                // array; a null element, such as a third item for a size of 2, is 'bad index'.
                Variant* array = Find();
                Variant* element = array && array->Type() == VariantType::Array
                                       ? array->Array().Element({subscripts_, size_t(level)}, true)
                                       : nullptr;
                if (!element) return engine_.Fatal(ErrorId::BadArrayIndex, column);
                *element = std::move(value);
            }
            if (Is(tokens, pos, TokenKind::Comma)) {
                // Each comma moves to the next index at this level; deeper indexes restart at 0
                // when their list opens.
                ++subscripts_[level - 1];
                ++pos;
            } else if (Is(tokens, pos, TokenKind::RightBracket)) {
                ++pos;
                return 0;
            } else {
                // After an item only "," or "]" may follow.
                return engine_.Fatal(ErrorId::MissingRightParen, ColumnAt(tokens, pos));
            }
        }
    }

    ScriptEngine& engine_;
    LookupMode mode_;
    int id_;
    int dimensionCount_ = 0;
    // Sized by kMaxDimensions; Element only reads the first level entries.
    int32_t subscripts_[ArrayObject::kMaxDimensions] = {};
};

enum class InitRule { Dim, ReDim };

// "=" initializer of a declared item (pos on the first token after "="): an array initializer needs an
// array (124; none with ReDim, 172), a plain expression must not go to an array given dimensions (126).
// With checkSelf the initializer may not name the variable it declares (177).
int RunInitializer(ScriptEngine& engine, TokenList& tokens, int& pos, DeclaredVariable& var, bool hasDims,
                   InitRule rule, bool checkSelf) {
    // The column of the first token after "=", used for all errors not tied to another token.
    const int column = ColumnAt(tokens, pos);
    const bool arrayForm = Is(tokens, pos, TokenKind::LeftBracket);
    if (arrayForm) {
        if (rule == InitRule::ReDim) return engine.Fatal(ErrorId::BadReDimInit, column);
        // The variable must already be an array, either from dimensions on this item or from an
        // earlier declaration.
        Variant* value = var.Find();
        if (!value || value->Type() != VariantType::Array)
            return engine.Fatal(ErrorId::SubscriptOnNonArray, column);
    } else if (hasDims) {
        return engine.Fatal(ErrorId::DimWithoutSubscripts, column);
    }
    // The self-reference scan runs before any evaluation, so a failing initializer stores nothing.
    if (checkSelf) {
        int self = FindSelfReference(engine, tokens, pos, var.Id());
        if (self >= 0) return engine.Fatal(ErrorId::InitWithItself, ColumnAt(tokens, self));
    }
    if (arrayForm) return var.FillArray(tokens, pos);
    Variant result;
    // Any failure inside the expression is reported as a bad expression at the initializer's
    // start.
    if (EvaluateExpression(engine, tokens, pos, result) != 0)
        return engine.Fatal(ErrorId::BadExpression, column);
    // Found again because evaluation may have changed the tables; if the variable is gone the
    // result is dropped and the item still succeeds.
    if (Variant* value = var.Find()) *value = std::move(result);
    return 0;
}

// After an item: the end of the line, or "," and the next item.
int NextItem(ScriptEngine& engine, const TokenList& tokens, int& pos, bool& done) {
    // done becomes true only at EndOfLine; any token other than "," after an item is reported as a
    // missing variable.
    done = Is(tokens, pos, TokenKind::EndOfLine);
    if (done) return 0;
    if (!Is(tokens, pos, TokenKind::Comma))
        return engine.Fatal(ErrorId::NoVariableGiven, ColumnAt(tokens, pos));
    ++pos;
    return 0;
}

// Declared ahead because DeclareConstants hands "Const Enum" to DeclareEnum before its definition.
int DeclareEnum(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode);
int DeclareConstants(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode);
int DeclareStatics(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode);

// DIM | LOCAL | GLOBAL | REDIM $var [dimensions] [= initializer] {, ...}
int DeclareVariables(ScriptEngine& engine, TokenList& tokens, int pos, Keyword keyword) {
    // Dim and ReDim search any scope; Local and Global search only theirs.
    const LookupMode mode = keyword == Keyword::Local    ? LookupMode::Local
                            : keyword == Keyword::Global ? LookupMode::Global
                                                         : LookupMode::Any;
    const bool redim = keyword == Keyword::ReDim;
    VariableStore& vars = engine.variables;
    // Skips the keyword to the first variable.
    ++pos;
    for (bool done = false; !done;) {
        Token& t = tokens[size_t(pos)];
        if (t.kind != TokenKind::Variable) return engine.Fatal(ErrorId::NoVariableGiven, t.column);
        const int column = t.column;
        const int id = VariableId(engine, t);
        VariableEntry* entry = vars.Lookup(mode, id);
        const bool existed = entry != nullptr;
        // A constant, or a name bound as a static alias, can never be redeclared by these
        // keywords, and ReDim needs an existing variable.
        if (entry && entry->IsConstant()) return engine.Fatal(ErrorId::RedeclareConstant, column);
        if (entry && (entry->flags & kVarStaticAlias)) return engine.Fatal(ErrorId::StaticToRegular, column);
        if (!entry && redim) return engine.Fatal(ErrorId::UndeclaredVariable, column);
        // The local table is checked even for Global, so neither keyword may redeclare a parameter
        // of the running function.
        if (keyword == Keyword::Local || keyword == Keyword::Global) {
            VariableEntry* local = vars.FindLocal(id);
            if (local && (local->flags & kVarParameter))
                return engine.Fatal(ErrorId::RedeclareParameter, column);
        }
        // A new variable starts as an empty string; an existing one keeps its storage and value
        // until dimensions or an initializer replace it.
        Variant* value = entry ? entry->value : &vars.Create(mode, id, 0, Variant::FromString(KString()));
        ++pos;
        // Checked before the dimensions are parsed, so ReDim on a scalar fails even without
        // dimensions.
        if (redim && value->Type() != VariantType::Array) return engine.Fatal(ErrorId::ReDimNotArray, column);

        DeclaredVariable var(engine, mode, id);
        Dimensions dims;
        if (ParseDimensions(engine, tokens, pos, column, dims) != 0) return 1;
        const bool hasDims = dims.count > 0;
        if (hasDims) {
            // Dimension expressions may have changed the tables, so the pointer from the lookup
            // above is not reused.
            value = var.Find();
            // ReDim changes the existing array's shape through Resize; Dim, Local and Global
            // replace whatever value there was with a new array.
            if (redim && value->Type() == VariantType::Array)
                value->Array().Resize(dims.Span());
            else
                *value = Variant::MakeArray(dims.Span());
        }
        if (Is(tokens, pos, TokenKind::Equal)) {
            ++pos;
            // The old value goes before anything new is stored, so a re-declaration keeps the new value.
            if (existed && !hasDims) *var.Find() = Variant::FromString(KString());
            // The self-reference check applies only when variables must be declared.
            if (RunInitializer(engine, tokens, pos, var, hasDims, redim ? InitRule::ReDim : InitRule::Dim,
                               engine.optMustDeclareVars) != 0)
                return 1;
        }
        if (NextItem(engine, tokens, pos, done) != 0) return 1;
    }
    return 0;
}

// CONST $name [dimensions] = initializer {, ...}
int DeclareConstants(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode) {
    // Skips Const; "Const Enum" is an enumeration of constants in the same scope.
    ++pos;
    if (tokens[size_t(pos)].IsKeyword(Keyword::Enum)) return DeclareEnum(engine, tokens, pos, mode);
    VariableStore& vars = engine.variables;
    for (bool done = false; !done;) {
        Token& t = tokens[size_t(pos)];
        if (t.kind != TokenKind::Variable) return engine.Fatal(ErrorId::NoVariableGiven, t.column);
        const int column = t.column;
        const int id = VariableId(engine, t);
        // Any existing name in the searched scope fails: a constant as redeclared, a variable as
        // not convertible to a constant.
        if (VariableEntry* entry = vars.Lookup(mode, id))
            return engine.Fatal(
                entry->IsConstant() ? ErrorId::RedeclareConstant : ErrorId::VariableToConstant, column);
        // Created before its dimensions and initializer, so FillArray and the final store can find
        // it by id.
        vars.Create(mode, id, kVarConstant, Variant::FromString(KString()));
        ++pos;
        DeclaredVariable var(engine, mode, id);
        Dimensions dims;
        if (ParseDimensions(engine, tokens, pos, column, dims) != 0) return 1;
        if (dims.count > 0) *var.Find() = Variant::MakeArray(dims.Span());
        // A constant must have an initializer.
        if (!Is(tokens, pos, TokenKind::Equal))
            return engine.Fatal(ErrorId::NoStatementForAssign, ColumnAt(tokens, pos));
        ++pos;
        // A constant may never name itself, whatever MustDeclareVars says.
        if (RunInitializer(engine, tokens, pos, var, dims.count > 0, InitRule::Dim, true) != 0) return 1;
        if (NextItem(engine, tokens, pos, done) != 0) return 1;
    }
    return 0;
}

// STATIC [LOCAL | GLOBAL] $name [dimensions] [= initializer] {, ...}: the name becomes an alias of a
// variable kept per function (scope identity) that lives until the process ends.
int DeclareStatics(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode) {
    // Skips Static; an optional Local or Global keyword then sets the scope, and any other keyword
    // is an error.
    ++pos;
    if (tokens[size_t(pos)].kind == TokenKind::Keyword) {
        if (tokens[size_t(pos)].IsKeyword(Keyword::Local))
            mode = LookupMode::Local;
        else if (tokens[size_t(pos)].IsKeyword(Keyword::Global))
            mode = LookupMode::Global;
        else
            return engine.Fatal(ErrorId::NoVariableGiven, ColumnAt(tokens, pos));
        ++pos;
    }
    VariableStore& vars = engine.variables;
    for (bool done = false; !done;) {
        Token& t = tokens[size_t(pos)];
        if (t.kind != TokenKind::Variable) return engine.Fatal(ErrorId::NoVariableGiven, t.column);
        const int column = t.column;
        const int id = VariableId(engine, t);
        bool first = false;
        // An existing name must already be a static alias, as when the same line runs again in a
        // later call; a regular variable cannot become static.
        if (VariableEntry* entry = vars.Lookup(mode, id)) {
            if (!(entry->flags & kVarStaticAlias)) return engine.Fatal(ErrorId::CannotMakeStatic, column);
        } else {
            // Static storage is keyed by scope identity and id, so each function has its own;
            // first is set only when that storage is created.
            const int32_t scope = vars.ScopeIdentity();
            Variant* target = vars.FindStatic(scope, id);
            if (!target) {
                target = vars.CreateStatic(scope, id);
                first = true;
            }
            vars.BindAlias(id, target, kVarStaticAlias, vars.Depth() > 0);
        }
        ++pos;
        DeclaredVariable var(engine, mode, id);
        Dimensions dims;
        if (ParseDimensions(engine, tokens, pos, column, dims) != 0) return 1;
        if (dims.count > 0) {
            // Dimensions apply on every run of the line; equal sizes leave the array alone.
            Variant* value = var.Find();
            // A non-array or a different dimension count is replaced by a new array; equal counts
            // with different sizes are resized, so Static $a[3] run again stays as is, while [5]
            // resizes it.
            if (value->Type() != VariantType::Array || value->Array().DimensionCount() != dims.count)
                *value = Variant::MakeArray(dims.Span());
            else if (!std::equal(dims.sizes, dims.sizes + dims.count, value->Array().Sizes().begin()))
                value->Array().Resize(dims.Span());
        }
        if (Is(tokens, pos, TokenKind::Equal)) {
            ++pos;
            // The initializer runs only when the static is first declared; later runs keep its value.
            if (first) {
                if (RunInitializer(engine, tokens, pos, var, dims.count > 0, InitRule::Dim, true) != 0)
                    return 1;
            } else {
                // On later runs the initializer is not evaluated, but naming itself is still an
                // error.
                int self = FindSelfReference(engine, tokens, pos, id);
                if (self >= 0) return engine.Fatal(ErrorId::InitWithItself, ColumnAt(tokens, self));
                SkipInitializer(tokens, pos);
            }
        }
        if (NextItem(engine, tokens, pos, done) != 0) return 1;
    }
    return 0;
}

// ENUM [STEP [+|-|*]n] $name [= expression] {, ...}: constants from a running value.
int DeclareEnum(ScriptEngine& engine, TokenList& tokens, int pos, LookupMode mode) {
    // Skips Enum. Without Step the values are 0, 1, 2 and so on.
    ++pos;
    Variant running = Variant::FromInt32(0);
    Variant step = Variant::FromInt32(1);
    TokenKind op = TokenKind::Plus;
    if (tokens[size_t(pos)].IsKeyword(Keyword::Step)) {
        ++pos;
        TokenKind k = tokens[size_t(pos)].kind;
        if (k == TokenKind::Plus || k == TokenKind::Minus || k == TokenKind::Multiply) {
            op = k;
            // A multiplying step starts at 1, so Step *2 gives 1, 2, 4; Enum Step *2 $a, $b, $c =
            // 10, $d gives 1, 2, 10, 20.
            if (k == TokenKind::Multiply) running.SetInt32(1);
            ++pos;
        }
        // The step must be an Int32 literal token, not an expression.
        if (!Is(tokens, pos, TokenKind::Int32)) return engine.Fatal(ErrorId::BadEnum, ColumnAt(tokens, pos));
        step.SetInt32(tokens[size_t(pos)].value.i32);
        ++pos;
    }
    VariableStore& vars = engine.variables;
    for (bool done = false; !done;) {
        Token& t = tokens[size_t(pos)];
        if (t.kind != TokenKind::Variable) return engine.Fatal(ErrorId::BadEnum, t.column);
        const int column = t.column;
        const int id = VariableId(engine, t);
        ++pos;
        if (Is(tokens, pos, TokenKind::Equal)) {
            ++pos;
            int exprColumn = ColumnAt(tokens, pos);
            // "=" evaluates straight into running, so later items continue from this value.
            if (EvaluateExpression(engine, tokens, pos, running) != 0)
                return engine.Fatal(ErrorId::BadExpression, exprColumn);
        }
        // Checked after the expression runs; any existing name in the scope fails, not only
        // constants.
        if (vars.Lookup(mode, id)) return engine.Fatal(ErrorId::AssignToConstant, column);
        // The constant is created from running before the step is applied for the next item.
        vars.Create(mode, id, kVarConstant, running);
        if (op == TokenKind::Plus)
            running.Add(step);
        else if (op == TokenKind::Minus)
            running.Subtract(step);
        else
            running.Multiply(step);
        if (NextItem(engine, tokens, pos, done) != 0) return 1;
    }
    return 0;
}

}  // namespace

int ExecuteDeclaration(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& keyword = tokens[size_t(pos)];
    // The keyword's id is kept in the token's Int32 value.
    Keyword k = static_cast<Keyword>(keyword.value.i32);
    LookupMode mode = k == Keyword::Local    ? LookupMode::Local
                      : k == Keyword::Global ? LookupMode::Global
                                             : LookupMode::Any;
    switch (k) {
    // Bare Const and Enum search any scope; bare Static declares in the local scope.
    case Keyword::Const: return DeclareConstants(engine, tokens, pos, LookupMode::Any);
    case Keyword::Static: return DeclareStatics(engine, tokens, pos, LookupMode::Local);
    case Keyword::Enum: return DeclareEnum(engine, tokens, pos, LookupMode::Any);
    default: break;
    }
    // DIM, LOCAL, GLOBAL and REDIM may introduce the other declarations with their scope.
    const Token& next = tokens[size_t(pos) + 1];
    // pos + 1 lands on the second keyword, which the callee skips; in Global Const $X = 1,
    // DeclareConstants moves to $X and creates it in the global scope.
    if (next.IsKeyword(Keyword::Const)) return DeclareConstants(engine, tokens, pos + 1, mode);
    if (next.IsKeyword(Keyword::Static)) return DeclareStatics(engine, tokens, pos + 1, mode);
    if (next.IsKeyword(Keyword::Enum)) return DeclareEnum(engine, tokens, pos + 1, mode);
    // Otherwise the first keyword itself is the declaration, and DeclareVariables derives the
    // scope from it.
    return DeclareVariables(engine, tokens, pos, k);
}
