// engine/function_table.cpp: collects Func definitions before the script runs and checks their
// parameter lists, so that calls need no parsing of the Func line beyond binding.
#include "engine/function_table.h"

#include <algorithm>

#include "engine/script_engine.h"

namespace {

// Below six functions, Find scans the list linearly; from six on, Scan also builds the sorted
// index.
constexpr size_t kSortedIndexThreshold = 6;

// The token kinds that a default value may be, after an optional sign.
bool IsLiteral(TokenKind k) {
    return k == TokenKind::Int32 || k == TokenKind::Int64 || k == TokenKind::Double || k == TokenKind::String;
}

// Func name ( [[ByRef] [Const] $param [= default]] , ... ): fills minArgs and maxArgs.
bool ScanParameters(ScriptEngine& engine, int line, const TokenList& t, size_t& pos, UserFunction& fn) {
    // Views into the token texts of t, used to reject a parameter name that appears twice as
    // DeclaredTwice.
    std::vector<std::wstring_view> names;
    bool defaultSeen = false;
    // "Func f()" has no parameters: minArgs and maxArgs keep the zeros that Scan gave them.
    if (t[pos].kind == TokenKind::RightParen) {
        ++pos;
        return true;
    }
    for (;;) {
        bool byRef = false;
        // Any run of ByRef and Const keywords may come before a parameter; any other keyword is
        // BadFunc.
        while (t[pos].kind == TokenKind::Keyword) {
            if (t[pos].IsKeyword(Keyword::ByRef))
                byRef = true;
            else if (!t[pos].IsKeyword(Keyword::Const))
                return engine.ReportParseError(line, ErrorId::BadFunc, t[pos].column), false;
            ++pos;
        }
        if (t[pos].kind != TokenKind::Variable)
            return engine.ReportParseError(line, ErrorId::ReservedVariableInCall, t[pos].column), false;
        std::wstring_view name(t[pos].TextPtr());
        if (std::find(names.begin(), names.end(), name) != names.end())
            return engine.ReportParseError(line, ErrorId::DeclaredTwice, t[pos].column), false;
        names.push_back(name);
        const int paramColumn = t[pos].column;
        ++pos;
        // A default is checked only for its shape (an optional sign, then one literal, macro,
        // variable or keyword token) and is not evaluated here; a ByRef parameter may not have
        // one.
        if (t[pos].kind == TokenKind::Equal) {
            if (byRef) return engine.ReportParseError(line, ErrorId::BadFunc, t[pos].column), false;
            ++pos;
            if (t[pos].kind == TokenKind::Plus || t[pos].kind == TokenKind::Minus) ++pos;
            TokenKind k = t[pos].kind;
            if (!IsLiteral(k) && k != TokenKind::Macro && k != TokenKind::Variable && k != TokenKind::Keyword)
                return engine.ReportParseError(line, ErrorId::BadFunc, t[pos].column), false;
            ++pos;
            // minArgs is the number of parameters before the first default. For ($a, $b = 1, $c =
            // 2), names.size() is 2 at $b, so minArgs is 1 and maxArgs later becomes 3.
            if (!defaultSeen) fn.minArgs = static_cast<int32_t>(names.size()) - 1;
            defaultSeen = true;
        } else if (defaultSeen) {
            // The parameter that lacks its default is the offending item.
            return engine.ReportParseError(line, ErrorId::BadFunc, paramColumn), false;
        }
        if (t[pos].kind == TokenKind::RightParen) {
            ++pos;
            break;
        }
        if (t[pos].kind != TokenKind::Comma) return engine.ReportParseError(line, ErrorId::BadFunc, t[pos].column), false;
        ++pos;
        // A trailing comma, as in "($a, )", is reported at the comma.
        if (t[pos].kind == TokenKind::RightParen)
            return engine.ReportParseError(line, ErrorId::ReservedVariableInCall, t[pos - 1].column), false;
    }
    fn.maxArgs = static_cast<int32_t>(names.size());
    // With no defaults every parameter is required, so minArgs equals maxArgs.
    if (!defaultSeen) fn.minArgs = fn.maxArgs;
    return true;
}

}  // namespace

bool FunctionTable::Scan(ScriptEngine& engine) {
    const LineStore& lines = engine.loader.lines;
    functions_.clear();
    sorted_.clear();
    // Line indices run from 1 to Count.
    for (int line = 1; line <= lines.Count(); ++line) {
        const TokenList& t = lines.Tokens(line);
        if (!t[0].IsKeyword(Keyword::Func)) continue;
        if (t[1].kind != TokenKind::UserFunction)
            return engine.ReportParseError(line, ErrorId::BadFunc, t[1].column), false;
        // funcLine is the Func line; maxArgs, minArgs and endFuncLine start at 0, and endFuncLine
        // stays 0 when the script ends with no EndFunc after this line.
        UserFunction fn{t[1].Text(), line, 0, 0, 0};
        // Compares against every function found so far; the lexer upper-cases user function names,
        // so names that differ only in case collide here.
        for (const UserFunction& other : functions_) {
            if (other.name == fn.name)
                return engine.ReportParseError(line, ErrorId::DuplicateFunction, t[1].column), false;
        }
        if (t[2].kind != TokenKind::LeftParen) return engine.ReportParseError(line, ErrorId::BadFunc, t[2].column), false;
        size_t pos = 3;
        if (!ScanParameters(engine, line, t, pos, fn)) return false;
        if (t[pos].kind != TokenKind::EndOfLine)
            return engine.ReportParseError(line, ErrorId::IllegalTextAtEnd, t[pos].column), false;
        // Searches forward for the closing EndFunc. A Func found first means this one is not
        // closed, and the error is reported at this earlier Func line.
        for (int next = line + 1; next <= lines.Count(); ++next) {
            const Token& first = lines.Tokens(next)[0];
            if (first.IsKeyword(Keyword::Func))
                return engine.ReportParseError(line, ErrorId::FuncWithoutEndFunc, t[0].column), false;
            if (first.IsKeyword(Keyword::EndFunc)) {
                fn.endFuncLine = next;
                break;
            }
        }
        functions_.push_back(std::move(fn));
    }
    // The index holds positions in functions_ ordered by name, so functions_ itself stays in
    // script order for All.
    if (functions_.size() >= kSortedIndexThreshold) {
        sorted_.resize(functions_.size());
        for (size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = static_cast<int>(i);
        std::sort(sorted_.begin(), sorted_.end(),
                  [this](int a, int b) { return functions_[a].name.view() < functions_[b].name.view(); });
    }
    return true;
}

// The name must be upper case, because stored names are upper case and both branches compare them
// exactly.
const UserFunction* FunctionTable::Find(std::wstring_view upperName) const {
    if (sorted_.empty()) {
        for (const UserFunction& fn : functions_) {
            if (fn.name.view() == upperName) return &fn;
        }
        return nullptr;
    }
    // lower_bound gives the first name not below upperName; it is a hit only when that name is
    // equal.
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), upperName,
                               [this](int i, std::wstring_view name) { return functions_[i].name.view() < name; });
    if (it != sorted_.end() && functions_[*it].name.view() == upperName) return &functions_[*it];
    return nullptr;
}
