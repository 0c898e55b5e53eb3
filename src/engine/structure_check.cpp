// engine/structure_check.cpp: verifies block nesting over the first tokens of all lines. Each kind
// keeps a count and a stack of the nesting levels (and lines) where its blocks opened.
#include "engine/structure_check.h"

#include <array>
#include <vector>

#include "engine/script_engine.h"

namespace {

// Order matters: open blocks are reported in this order.
enum BlockKindIndex { kDo, kWhile, kFor, kSelect, kSwitch, kIf, kKindCount };

// Indexed by BlockKindIndex, so each entry is the error for a block of that kind left open; the
// order must match the enum.
constexpr ErrorId kMissingCloseError[kKindCount] = {
    ErrorId::DoWithoutUntil,         ErrorId::WhileWithoutWEnd,       ErrorId::ForWithoutNext,
    ErrorId::SelectWithoutEndSelect, ErrorId::SwitchWithoutEndSwitch, ErrorId::IfWithoutEndIf,
};

// One still-open block: the overall nesting level it created (the first block opened gives 1),
// plus the line and column of its keyword, where Run reports it if it never closes.
struct OpenBlock {
    int level;
    int line;
    int column;
};

// Walks the lines once, keeping one stack per block kind plus a single level shared by all kinds;
// the first failure is reported through the engine and stops the walk.
class Checker {
public:
    explicit Checker(ScriptEngine& engine) : engine_(engine) {}
    bool Run();

private:
    bool CheckLine(int line, const TokenList& tokens);
    bool CheckIf(int line, const TokenList& tokens);
    bool MustEnd(int line, const TokenList& tokens, size_t after);
    void Open(int kind, int line, const Token& keyword);
    bool Close(int kind, int line, const Token& keyword, ErrorId error);
    bool AnyLoopOpen() const { return !open_[kDo].empty() || !open_[kWhile].empty() || !open_[kFor].empty(); }
    bool ReportOpenAtFunc(int line, const Token& keyword);
    bool Fail(int line, ErrorId id, int column) {
        engine_.ReportParseError(line, id, column);
        return false;
    }

    ScriptEngine& engine_;
    std::array<std::vector<OpenBlock>, kKindCount> open_;
    // Number of open blocks of every kind together; Open raises it and each closing path lowers
    // it.
    int level_ = 0;
    // Only one FUNC may be open at a time; funcLine_ and funcColumn_ keep its position for the
    // final report in Run.
    bool inFunc_ = false;
    int funcLine_ = 0;
    int funcColumn_ = 0;
};

bool IsKeyword(const Token& t, Keyword k) { return t.IsKeyword(k); }

// Relies on every line's token list ending in an EndOfLine token, so tokens[after] exists whenever
// after is at most the index of that token.
bool Checker::MustEnd(int line, const TokenList& tokens, size_t after) {
    if (tokens[after].kind == TokenKind::EndOfLine) return true;
    return Fail(line, ErrorId::IllegalTextAtEnd, tokens[after].column);
}

void Checker::Open(int kind, int line, const Token& keyword) {
    ++level_;
    open_[kind].push_back(OpenBlock{level_, line, keyword.column});
}

// Pops the newest block of the kind without comparing its level with level_; only EndIf makes that
// comparison.
bool Checker::Close(int kind, int line, const Token& keyword, ErrorId error) {
    if (open_[kind].empty()) return Fail(line, error, keyword.column);
    open_[kind].pop_back();
    --level_;
    return true;
}

// At FUNC and ENDFUNC: a kind whose number of open blocks equals the nesting level is reported, on the
// FUNC or ENDFUNC line that found it (the block's own line may be far above, in another function).
bool Checker::ReportOpenAtFunc(int line, const Token& keyword) {
    // Example: one While open gives level 1 and a While count of 1, so WhileWithoutWEnd is
    // reported. With a While and an If open, the level is 2 and each count is 1, so nothing is
    // reported here.
    if (level_ <= 0) return true;
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (static_cast<int>(open_[kind].size()) == level_)
            return Fail(line, kMissingCloseError[kind], keyword.column);
    }
    return true;
}

// If <condition> Then [statement]: a block opens only when Then ends the line.
bool Checker::CheckIf(int line, const TokenList& tokens) {
    // The scan starts after the If keyword and stops at the EndOfLine token, so tokens[then + 1]
    // exists whenever Then is found.
    size_t then = 1;
    while (tokens[then].kind != TokenKind::EndOfLine && !IsKeyword(tokens[then], Keyword::Then)) ++then;
    if (tokens[then].kind == TokenKind::EndOfLine) return Fail(line, ErrorId::IfWithoutThen, tokens[0].column);
    const Token& next = tokens[then + 1];
    if (next.kind == TokenKind::EndOfLine) {
        Open(kIf, line, tokens[0]);
        return true;
    }
    // A single-line If whose statement does not begin with a keyword opens no block and needs no
    // further check.
    if (next.kind != TokenKind::Keyword) return true;
    switch (static_cast<Keyword>(next.value.i32)) {
    case Keyword::ExitLoop:
    case Keyword::ContinueLoop:
        if (!AnyLoopOpen()) return Fail(line, ErrorId::LoopStatementOutsideLoop, next.column);
        return true;
    case Keyword::ContinueCase:
    case Keyword::Dim:
    case Keyword::ReDim:
    case Keyword::Local:
    case Keyword::Global:
    case Keyword::Const:
    case Keyword::Return:
    case Keyword::Exit:
        return true;
    default:
        return Fail(line, ErrorId::KeywordAfterThen, next.column);
    }
}

bool Checker::CheckLine(int line, const TokenList& tokens) {
    // Only the first token of a line is examined; lines that do not begin with a keyword pass.
    const Token& first = tokens[0];
    if (first.kind != TokenKind::Keyword) return true;
    switch (static_cast<Keyword>(first.value.i32)) {
    case Keyword::If:
        return CheckIf(line, tokens);
    case Keyword::Then:
        return Fail(line, ErrorId::WrongKeywordAtStart, first.column);
    case Keyword::Else:
        if (!MustEnd(line, tokens, 1)) return false;
        if (open_[kIf].empty()) return Fail(line, ErrorId::ElseWithoutIf, first.column);
        return true;
    case Keyword::ElseIf:
        // ElseIf is not passed to MustEnd because its condition follows on the same line.
        if (open_[kIf].empty()) return Fail(line, ErrorId::ElseWithoutIf, first.column);
        return true;
    case Keyword::EndIf:
        if (!MustEnd(line, tokens, 1)) return false;
        // EndIf must close the innermost block of any kind. For example, an If at level 1 with a
        // While opened inside it (level 2) fails here until WEnd brings the level back to 1.
        if (open_[kIf].empty() || open_[kIf].back().level != level_)
            return Fail(line, ErrorId::EndIfWithoutIf, first.column);
        open_[kIf].pop_back();
        --level_;
        return true;
    case Keyword::While:
        Open(kWhile, line, first);
        return true;
    case Keyword::WEnd:
        return MustEnd(line, tokens, 1) && Close(kWhile, line, first, ErrorId::WEndWithoutWhile);
    case Keyword::Do:
        if (!MustEnd(line, tokens, 1)) return false;
        Open(kDo, line, first);
        return true;
    // Until takes its condition on the same line, so unlike the other closers it is not passed to
    // MustEnd.
    case Keyword::Until:
        return Close(kDo, line, first, ErrorId::UntilWithoutDo);
    case Keyword::For:
        Open(kFor, line, first);
        return true;
    case Keyword::Next:
        return MustEnd(line, tokens, 1) && Close(kFor, line, first, ErrorId::NextWithoutFor);
    case Keyword::Select:
        if (!MustEnd(line, tokens, 1)) return false;
        Open(kSelect, line, first);
        return true;
    case Keyword::EndSelect:
        return MustEnd(line, tokens, 1) && Close(kSelect, line, first, ErrorId::EndSelectWithoutSelect);
    case Keyword::Switch:
        Open(kSwitch, line, first);
        return true;
    case Keyword::EndSwitch:
        return MustEnd(line, tokens, 1) && Close(kSwitch, line, first, ErrorId::EndSwitchWithoutSwitch);
    case Keyword::Case: {
        // The innermost Select or Switch must have been opened at the current level.
        int innermost = -1;
        // Of the two stacks, the one whose newest block sits deeper wins. For example, with a
        // Select at level 1 and an If at level 2, a Case inside the If fails, because 1 differs
        // from 2.
        if (!open_[kSelect].empty()) innermost = open_[kSelect].back().level;
        if (!open_[kSwitch].empty() && open_[kSwitch].back().level > innermost)
            innermost = open_[kSwitch].back().level;
        if (innermost != level_ || level_ == 0) return Fail(line, ErrorId::CaseWithoutSelect, first.column);
        return true;
    }
    case Keyword::ExitLoop:
    case Keyword::ContinueLoop:
        if (!AnyLoopOpen()) return Fail(line, ErrorId::LoopStatementOutsideLoop, first.column);
        return true;
    case Keyword::Func:
        // The inner FUNC is the one out of place.
        if (inFunc_) return Fail(line, ErrorId::FuncWithoutEndFunc, first.column);
        // Blocks still open before FUNC are caught here, before the function body adds to them.
        if (!ReportOpenAtFunc(line, first)) return false;
        inFunc_ = true;
        funcLine_ = line;
        funcColumn_ = first.column;
        return true;
    case Keyword::EndFunc:
        if (!MustEnd(line, tokens, 1)) return false;
        if (!inFunc_) return Fail(line, ErrorId::FuncWithoutEndFunc, first.column);
        if (!ReportOpenAtFunc(line, first)) return false;
        inFunc_ = false;
        return true;
    default:
        return true;
    }
}

bool Checker::Run() {
    LineStore& lines = engine_.loader.lines;
    // Lines are numbered from 1, matching the numbering LineStore uses.
    for (int line = 1; line <= lines.Count(); ++line) {
        if (!CheckLine(line, lines.Tokens(line))) return false;
    }
    // Kinds are tried in enum order, so an open Do is reported before an open If, each at its most
    // recently opened block.
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (!open_[kind].empty()) {
            const OpenBlock& b = open_[kind].back();
            return Fail(b.line, kMissingCloseError[kind], b.column);
        }
    }
    if (inFunc_) return Fail(funcLine_, ErrorId::FuncWithoutEndFunc, funcColumn_);
    return true;
}

}  // namespace

// A fresh Checker is built for each call, so no state carries over from an earlier check.
bool StructureCheck(ScriptEngine& engine) { return Checker(engine).Run(); }
