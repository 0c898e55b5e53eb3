// engine/control_flow.cpp: If, While, Do, For, Select, Switch and the loop exits. A block statement finds
// its partner lines by scanning the first tokens of the following lines; since the lines never change,
// the line found is kept in the scanning line's keyword token (aux) and each scan runs once per line.
// Blocks below engine.blockBase belong to the callers of the running function and count as absent.
#include "engine/control_flow.h"

#include <utility>

#include "engine/evaluator.h"
#include "engine/executor.h"
#include "engine/script_engine.h"

namespace {

// --- Partner scans -----------------------------------------------------------------------------------

Keyword KeywordOf(const Token& t) {
    return t.kind == TokenKind::Keyword ? static_cast<Keyword>(t.value.i32) : Keyword::None;
}

// An If line opens a block when its Then ends the line.
bool IsBlockIf(const TokenList& t) {
    return t[0].IsKeyword(Keyword::If) && t[t.size() - 2].IsKeyword(Keyword::Then);
}

int LastLine(ScriptEngine& engine) { return engine.loader.lines.Count(); }

// The close line matching an open line, from fromLine on, counting nested open/close pairs; one past the
// last line when there is none.
int ScanForClose(ScriptEngine& engine, int fromLine, Keyword open, Keyword close) {
    LineStore& lines = engine.loader.lines;
    const int last = lines.Count();
    int depth = 0;
    for (int line = fromLine; line <= last; ++line) {
        const Keyword k = KeywordOf(lines.Tokens(line)[0]);
        if (k == open) ++depth;
        else if (k == close && depth-- == 0) return line;
    }
    return last + 1;
}

// The next Else, ElseIf or EndIf of the same If chain; only block Ifs nest.
int ScanIfBranch(ScriptEngine& engine, int fromLine) {
    LineStore& lines = engine.loader.lines;
    const int last = lines.Count();
    int depth = 0;
    for (int line = fromLine; line <= last; ++line) {
        const TokenList& t = lines.Tokens(line);
        switch (KeywordOf(t[0])) {
        case Keyword::If:
            if (IsBlockIf(t)) ++depth;
            break;
        case Keyword::EndIf:
            if (depth-- == 0) return line;
            break;
        case Keyword::Else:
        case Keyword::ElseIf:
            if (depth == 0) return line;
            break;
        default: break;
        }
    }
    return last + 1;
}

// The next Case, EndSelect or EndSwitch at the same Select/Switch level.
int ScanCase(ScriptEngine& engine, int fromLine) {
    LineStore& lines = engine.loader.lines;
    const int last = lines.Count();
    int depth = 0;
    for (int line = fromLine; line <= last; ++line) {
        switch (KeywordOf(lines.Tokens(line)[0])) {
        case Keyword::Select:
        case Keyword::Switch: ++depth; break;
        case Keyword::EndSelect:
        case Keyword::EndSwitch:
            if (depth-- == 0) return line;
            break;
        case Keyword::Case:
            if (depth == 0) return line;
            break;
        default: break;
        }
    }
    return last + 1;
}

// The partner of the block line whose keyword token is given, scanned once and then kept in the token.
int CachedClose(ScriptEngine& engine, Token& keyword, int line, Keyword open, Keyword close) {
    if (keyword.aux <= 0) keyword.aux = ScanForClose(engine, line + 1, open, close);
    return keyword.aux;
}
int CachedIfBranch(ScriptEngine& engine, Token& keyword, int line) {
    if (keyword.aux <= 0) keyword.aux = ScanIfBranch(engine, line + 1);
    return keyword.aux;
}
int CachedCase(ScriptEngine& engine, Token& keyword, int line) {
    if (keyword.aux <= 0) keyword.aux = ScanCase(engine, line + 1);
    return keyword.aux;
}

// --- The block stack ---------------------------------------------------------------------------------

// The running function's top block, or null when it has none (blocks below its base are its callers').
BlockRecord* TopBlock(ScriptEngine& engine) {
    return engine.blocks.size() > engine.blockBase ? &engine.blocks.back() : nullptr;
}

// Out of line: taken into the statement dispatch, its stores (which the compiler packs into one vector
// register, kept on the stack across the growth of the block stack) made every statement realign its frame.
[[gnu::noinline]] BlockRecord& PushBlock(ScriptEngine& engine, BlockKind kind, int openLine, int closeLine) {
    BlockRecord& b = engine.blocks.emplace_back();
    b.kind = kind;
    b.openLine = openLine;
    b.closeLine = closeLine;
    return b;
}

void PopBlock(ScriptEngine& engine) { engine.blocks.pop_back(); }

bool IsLoop(BlockKind k) { return k == BlockKind::While || k == BlockKind::Do || k == BlockKind::For; }

// Evaluates the expression at pos, which must end the line (error 114).
int EvaluateToEnd(ScriptEngine& engine, TokenList& tokens, int pos, Variant& value) {
    if (EvaluateExpression(engine, tokens, pos, value) != 0) return 1;
    if (tokens[size_t(pos)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos)].column);
    return 0;
}

// [expression] of ExitLoop and ContinueLoop: 1 when absent.
int LevelCount(ScriptEngine& engine, TokenList& tokens, int pos, int32_t& count) {
    count = 1;
    if (tokens[size_t(pos) + 1].kind == TokenKind::EndOfLine) return 0;
    Variant value;
    if (EvaluateToEnd(engine, tokens, pos + 1, value) != 0) return 1;
    count = value.ToInt32();
    return 0;
}

// --- If ------------------------------------------------------------------------------------------------

// ElseIf condition Then, with Then ending the line.
int EvaluateElseIf(ScriptEngine& engine, TokenList& tokens, bool& truth) {
    int at = 1;
    Variant condition;
    if (EvaluateExpression(engine, tokens, at, condition) != 0) return 1;
    if (!tokens[size_t(at)].IsKeyword(Keyword::Then))
        return engine.Fatal(ErrorId::IfWithoutThen, tokens[size_t(at)].column);
    if (tokens[size_t(at) + 1].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at) + 1].column);
    truth = condition.ToBool();
    return 0;
}

// The block form: walks the Else/ElseIf/EndIf chain, choosing the first branch whose condition holds;
// ElseIf conditions after the chosen branch are not evaluated. A second Else, or an ElseIf after the
// Else, is error 118 wherever the chain is entered.
int EnterIfBlock(ScriptEngine& engine, Token& ifKeyword, bool truth) {
    LineStore& lines = engine.loader.lines;
    const int ifLine = engine.currentLine;
    const int last = lines.Count();
    int chosen = truth ? ifLine + 1 : 0;
    bool elseSeen = false;
    int line = CachedIfBranch(engine, ifKeyword, ifLine);
    while (line <= last) {
        TokenList& branch = lines.Tokens(line);
        Token& keyword = branch[0];
        if (keyword.IsKeyword(Keyword::EndIf)) break;
        if (elseSeen) {
            engine.currentLine = line;
            return engine.Fatal(ErrorId::TooManyElse, keyword.column);
        }
        if (keyword.IsKeyword(Keyword::Else)) {
            elseSeen = true;
            if (!chosen) chosen = line + 1;
        } else if (!chosen) {
            engine.currentLine = line;  // errors in an ElseIf condition belong to its line
            bool elseIfTruth = false;
            if (EvaluateElseIf(engine, branch, elseIfTruth) != 0) return 1;
            if (elseIfTruth) chosen = line + 1;
        }
        line = CachedIfBranch(engine, keyword, line);
    }
    engine.currentLine = ifLine;
    // With no branch chosen, execution continues at the EndIf, which pops the block again.
    engine.nextLine = chosen ? chosen : line;
    PushBlock(engine, BlockKind::If, ifLine, line);
    return 0;
}

// --- For -----------------------------------------------------------------------------------------------

// The variable a For loop assigns: a plain variable by address, or an array element found again by its
// subscripts whenever it is needed (the body may resize or replace the array).
struct LoopTarget {
    Variant* plain = nullptr;
    int id = -1;
    int column = 0;
    int32_t subscripts[kMaxSubscripts];
    int count = -1;  // -1: a plain variable
};

// The element in write mode, or null after reporting why there is none.
Variant* ElementOf(ScriptEngine& engine, int id, const int32_t* subscripts, int count, int column) {
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Local, id);
    ErrorId error = ErrorId::UndeclaredVariable;
    if (entry) {
        error = ErrorId::SubscriptOnNonArray;
        if (entry->value->Type() == VariantType::Array) {
            error = ErrorId::BadArrayIndex;
            if (count <= kMaxSubscripts) {
                if (Variant* element = entry->value->Array().Element({subscripts, size_t(count)}, true))
                    return element;
            }
        }
    }
    engine.Fatal(error, column);
    return nullptr;
}

Variant* Resolve(ScriptEngine& engine, const LoopTarget& target) {
    if (target.count < 0) return target.plain;
    return ElementOf(engine, target.id, target.subscripts, target.count, target.column);
}

Variant* Resolve(ScriptEngine& engine, const BlockRecord& block, int column) {
    if (block.loopVariable) return block.loopVariable;
    return ElementOf(engine, block.elementVariable, block.elementSubscripts.data(),
                     int(block.elementSubscripts.size()), column);
}

void KeepTarget(BlockRecord& block, const LoopTarget& target) {
    if (target.count < 0) {
        block.loopVariable = target.plain;
    } else {
        block.elementVariable = target.id;
        block.elementSubscripts.assign(target.subscripts, target.subscripts + target.count);
    }
}

// For $var: looked up in the local scope only (the global table at depth 0) and created there as Int32 0
// when missing, so a loop in a function never runs on a global of the same name.
int ParseLoopTarget(ScriptEngine& engine, TokenList& tokens, int& at, LoopTarget& target) {
    Token& var = tokens[size_t(at)];
    if (var.kind != TokenKind::Variable) return engine.Fatal(ErrorId::BadFor, var.column);
    target.column = var.column;
    target.id = VariableId(engine, var);
    VariableStore& vars = engine.variables;
    VariableEntry* entry = vars.Lookup(LookupMode::Local, target.id);
    if (!entry) {
        vars.Create(LookupMode::Local, target.id, 0, Variant::FromInt32(0));
        entry = vars.Lookup(LookupMode::Local, target.id);
    }
    if (entry->IsConstant()) return engine.Fatal(ErrorId::AssignToConstant, target.column);
    target.plain = entry->value;
    ++at;
    if (tokens[size_t(at)].kind != TokenKind::LeftBracket) return 0;
    if (entry->value->Type() != VariantType::Array)
        return engine.Fatal(ErrorId::SubscriptOnNonArray, target.column);
    if (EvaluateSubscripts(engine, tokens, at, target.subscripts, target.count) != 0) return 1;
    return Resolve(engine, target) ? 0 : 1;
}

bool ForRuns(const Variant& variable, const Variant& end, bool descending) {
    return descending ? !Less(variable, end) : !Less(end, variable);
}

// For $var In expression: an array of one dimension with elements is walked over a copy of it; anything
// else skips the body (a value that is neither array nor object is reported first).
int EnterForIn(ScriptEngine& engine, TokenList& tokens, int forPos, int at, const LoopTarget& target) {
    const int forLine = engine.currentLine;
    ++at;
    const int column = tokens[size_t(at)].column;
    Variant collection;
    if (EvaluateToEnd(engine, tokens, at, collection) != 0) return 1;
    const int next = CachedClose(engine, tokens[size_t(forPos)], forLine, Keyword::For, Keyword::Next);
    if (collection.Type() != VariantType::Array) {
        // Objects are walked by the COM layer; no other value can be.
        if (ReportNotAnObject(engine, column) != 0 && engine.Stopping()) return 1;
        engine.nextLine = next + 1;
        return 0;
    }
    Variant* variable = Resolve(engine, target);
    if (!variable) return 1;
    ArrayObject& items = collection.Array();
    if (items.DimensionCount() != 1 || items.ElementCount() < 1) {
        *variable = Variant::FromString(KString());
        engine.nextLine = next + 1;
        return 0;
    }
    *variable = items.Read(0);
    BlockRecord& block = PushBlock(engine, BlockKind::For, forLine, next);
    block.forMode = ForMode::ArrayItems;
    KeepTarget(block, target);
    block.limit = std::move(collection);
    block.step.SetInt32(0);
    return 0;
}

int NextArrayItem(ScriptEngine& engine, BlockRecord& block, int column) {
    const int32_t index = block.step.RawInt32() + 1;
    if (index >= block.limit.Array().ElementCount()) {
        PopBlock(engine);
        return 0;
    }
    block.step.SetInt32(index);
    Variant* variable = Resolve(engine, block, column);
    if (!variable) return 1;
    *variable = block.limit.Array().Read(index);
    engine.nextLine = block.openLine + 1;
    return 0;
}

// --- Select and Switch ---------------------------------------------------------------------------------

// Case Else, or (Select) an expression whose value is true.
int MatchSelectCase(ScriptEngine& engine, TokenList& tokens, bool& match) {
    Variant value;
    if (EvaluateToEnd(engine, tokens, 1, value) != 0) return 1;
    match = value.ToBool();
    return 0;
}

// Case item {, item} for a Switch: an item matches when equal to the switch value, or for low To high when
// the value lies in the range. Items after the matching one are not evaluated.
int MatchSwitchCase(ScriptEngine& engine, TokenList& tokens, const Variant& switchValue, bool& match) {
    match = false;
    int at = 1;
    for (;;) {
        Variant item;
        if (EvaluateExpression(engine, tokens, at, item) != 0) return 1;
        if (tokens[size_t(at)].IsKeyword(Keyword::To)) {
            ++at;
            Variant high;
            if (EvaluateExpression(engine, tokens, at, high) != 0) return 1;
            match = !Less(switchValue, item) && !Less(high, switchValue);
        } else {
            match = Equal(item, switchValue);
        }
        if (match) return 0;
        const TokenKind k = tokens[size_t(at)].kind;
        if (k == TokenKind::EndOfLine) return 0;
        if (k != TokenKind::Comma) return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at)].column);
        ++at;
    }
}

int MatchCase(ScriptEngine& engine, TokenList& tokens, bool isSwitch, const Variant& switchValue,
              bool& match) {
    if (tokens[1].IsKeyword(Keyword::Else)) {
        if (tokens[2].kind != TokenKind::EndOfLine)
            return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[2].column);
        match = true;
        return 0;
    }
    if (isSwitch) return MatchSwitchCase(engine, tokens, switchValue, match);
    return MatchSelectCase(engine, tokens, match);
}

// The truth of the condition at pos, pos moved past it: a marked Int32 comparison is tested without making
// a value (the two short steps give what ToBool would give), anything else is evaluated.
[[gnu::always_inline]] inline int EvaluateCondition(ScriptEngine& engine, TokenList& tokens, int& pos,
                                                    bool& truth) {
    if (IsMarkedInt32Element(tokens, pos, kNoEndPosition) &&
        TestInt32Element(engine, tokens, pos, truth, kNoEndPosition))
        return 0;
    if (IsMarkedInt32Operation(tokens, pos, kNoEndPosition) &&
        TestInt32Operation(engine, tokens, pos, truth, kNoEndPosition))
        return 0;
    Variant condition;
    if (EvaluateExpression(engine, tokens, pos, condition) != 0) return 1;
    truth = condition.ToBool();
    return 0;
}

// The truth of the condition at pos, which must end the line.
int ConditionToEnd(ScriptEngine& engine, TokenList& tokens, int pos, bool& truth) {
    if (EvaluateCondition(engine, tokens, pos, truth) != 0) return 1;
    if (tokens[size_t(pos)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos)].column);
    return 0;
}

}  // namespace

// --- Statements ----------------------------------------------------------------------------------------

// If condition Then [statement]
int ExecuteIf(ScriptEngine& engine, TokenList& tokens, int pos) {
    int at = pos + 1;
    bool truth;
    if (EvaluateCondition(engine, tokens, at, truth) != 0) return 1;
    if (!tokens[size_t(at)].IsKeyword(Keyword::Then))
        return engine.Fatal(ErrorId::IfWithoutThen, tokens[size_t(at)].column);
    ++at;
    if (tokens[size_t(at)].kind != TokenKind::EndOfLine)
        return truth ? ExecuteStatement(engine, tokens, at) : 0;
    return EnterIfBlock(engine, tokens[size_t(pos)], truth);
}

// Else or ElseIf reached at the end of the branch that ran: leave the block.
int ExecuteElse(ScriptEngine& engine, TokenList& tokens, int pos) {
    BlockRecord* top = TopBlock(engine);
    if (!top || top->kind != BlockKind::If)
        return engine.Fatal(ErrorId::ElseWithoutIf, tokens[size_t(pos)].column);
    engine.nextLine = top->closeLine + 1;
    PopBlock(engine);
    return 0;
}

// EndIf, EndSelect, EndSwitch: pop the block they close.
int ExecuteEndBlock(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& keyword = tokens[size_t(pos)];
    const BlockRecord* top = TopBlock(engine);
    if (keyword.IsKeyword(Keyword::EndIf)) {
        if (!top || top->kind != BlockKind::If) return engine.Fatal(ErrorId::EndIfWithoutIf, keyword.column);
    } else if (!top || (top->kind != BlockKind::Select && top->kind != BlockKind::Switch)) {
        return engine.Fatal(keyword.IsKeyword(Keyword::EndSelect) ? ErrorId::EndSelectWithoutSelect
                                                                  : ErrorId::EndSwitchWithoutSwitch,
                            keyword.column);
    }
    PopBlock(engine);
    return 0;
}

// While condition
int ExecuteWhile(ScriptEngine& engine, TokenList& tokens, int pos) {
    bool truth;
    if (ConditionToEnd(engine, tokens, pos + 1, truth) != 0) return 1;
    const int line = engine.currentLine;
    const int wend = CachedClose(engine, tokens[size_t(pos)], line, Keyword::While, Keyword::WEnd);
    if (truth)
        PushBlock(engine, BlockKind::While, line, wend);
    else
        engine.nextLine = wend + 1;
    return 0;
}

// WEnd: the While line's condition again; errors in it are reported on the While line.
int ExecuteWEnd(ScriptEngine& engine, TokenList& tokens, int pos) {
    const BlockRecord* top = TopBlock(engine);
    if (!top || top->kind != BlockKind::While)
        return engine.Fatal(ErrorId::WEndWithoutWhile, tokens[size_t(pos)].column);
    const int whileLine = top->openLine;
    engine.currentLine = whileLine;
    int at = 1;
    bool truth;
    if (EvaluateCondition(engine, engine.loader.lines.Tokens(whileLine), at, truth) != 0) return 1;
    // The condition may have called functions, which leave the block stack as they found it.
    if (truth)
        engine.nextLine = whileLine + 1;
    else
        PopBlock(engine);
    return 0;
}

// Do
int ExecuteDo(ScriptEngine& engine, TokenList& tokens, int pos) {
    const int line = engine.currentLine;
    const int until = CachedClose(engine, tokens[size_t(pos)], line, Keyword::Do, Keyword::Until);
    PushBlock(engine, BlockKind::Do, line, until);
    return 0;
}

// Until condition
int ExecuteUntil(ScriptEngine& engine, TokenList& tokens, int pos) {
    bool truth;
    if (ConditionToEnd(engine, tokens, pos + 1, truth) != 0) return 1;
    const BlockRecord* top = TopBlock(engine);
    if (!top || top->kind != BlockKind::Do)
        return engine.Fatal(ErrorId::UntilWithoutDo, tokens[size_t(pos)].column);
    if (truth)
        PopBlock(engine);
    else
        engine.nextLine = top->openLine + 1;
    return 0;
}

// For $var = start To end [Step step]   |   For $var In expression
int ExecuteFor(ScriptEngine& engine, TokenList& tokens, int pos) {
    const int forLine = engine.currentLine;
    int at = pos + 1;
    LoopTarget target;
    if (ParseLoopTarget(engine, tokens, at, target) != 0) return 1;
    if (tokens[size_t(at)].IsKeyword(Keyword::In)) return EnterForIn(engine, tokens, pos, at, target);
    ++at;  // the "="
    Variant start;
    if (EvaluateExpression(engine, tokens, at, start) != 0) return 1;
    Variant* variable = Resolve(engine, target);
    if (!variable) return 1;
    *variable = std::move(start);
    if (!tokens[size_t(at)].IsKeyword(Keyword::To))
        return engine.Fatal(ErrorId::BadFor, tokens[size_t(at)].column);
    ++at;
    Variant end;
    if (EvaluateExpression(engine, tokens, at, end) != 0) return 1;
    Variant step = Variant::FromInt32(1);
    if (tokens[size_t(at)].IsKeyword(Keyword::Step)) {
        ++at;
        if (EvaluateExpression(engine, tokens, at, step) != 0) return 1;
    }
    if (tokens[size_t(at)].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(at)].column);
    variable = Resolve(engine, target);  // the end and step may have run code
    if (!variable) return 1;
    if (variable->Type() == VariantType::String) variable->SetDouble(variable->ToDouble());
    if (end.Type() == VariantType::String) end.SetDouble(end.ToDouble());
    const int next = CachedClose(engine, tokens[size_t(pos)], forLine, Keyword::For, Keyword::Next);
    const bool descending = Less(step, Variant::FromDouble(0.0));
    if (!ForRuns(*variable, end, descending)) {
        engine.nextLine = next + 1;
        return 0;
    }
    BlockRecord& block = PushBlock(engine, BlockKind::For, forLine, next);
    block.descending = descending;
    KeepTarget(block, target);
    block.limit = std::move(end);
    block.step = std::move(step);
    return 0;
}

// Next: step the variable and test it as at entry; the end and step are those computed at entry.
int ExecuteNext(ScriptEngine& engine, TokenList& tokens, int pos) {
    const int column = tokens[size_t(pos)].column;
    BlockRecord* top = TopBlock(engine);
    if (!top || top->kind != BlockKind::For) return engine.Fatal(ErrorId::NextWithoutFor, column);
    if (top->forMode == ForMode::ArrayItems) return NextArrayItem(engine, *top, column);
    Variant* variable = Resolve(engine, *top, column);
    if (!variable) return 1;
    int32_t next;
    bool runs;
    if (variable->Type() == VariantType::Int32 && top->step.Type() == VariantType::Int32 &&
        top->limit.Type() == VariantType::Int32 &&
        !__builtin_add_overflow(variable->RawInt32(), top->step.RawInt32(), &next)) {
        // The common counting loop: the same step and test, without the general arithmetic.
        variable->SetInt32(next);
        runs = top->descending ? next >= top->limit.RawInt32() : next <= top->limit.RawInt32();
    } else {
        variable->Add(top->step);
        runs = ForRuns(*variable, top->limit, top->descending);
    }
    if (runs)
        engine.nextLine = top->openLine + 1;
    else
        PopBlock(engine);
    return 0;
}

// Select   |   Switch expression: the first Case that matches is chosen; Case lines after it are not
// evaluated. Errors in a Case belong to its line.
int ExecuteSelect(ScriptEngine& engine, TokenList& tokens, int pos) {
    const bool isSwitch = tokens[size_t(pos)].IsKeyword(Keyword::Switch);
    const int selectLine = engine.currentLine;
    Variant switchValue;
    if (isSwitch && EvaluateToEnd(engine, tokens, pos + 1, switchValue) != 0) return 1;
    LineStore& lines = engine.loader.lines;
    const int last = lines.Count();
    int chosen = 0;
    bool caseSeen = false;
    int line = CachedCase(engine, tokens[size_t(pos)], selectLine);
    while (line <= last) {
        TokenList& caseTokens = lines.Tokens(line);
        Token& keyword = caseTokens[0];
        if (!keyword.IsKeyword(Keyword::Case)) break;
        caseSeen = true;
        if (!chosen) {
            engine.currentLine = line;
            bool match = false;
            if (MatchCase(engine, caseTokens, isSwitch, switchValue, match) != 0) return 1;
            if (match) chosen = line + 1;
        }
        line = CachedCase(engine, keyword, line);
    }
    engine.currentLine = selectLine;
    if (line > last || !caseSeen)
        return engine.Fatal(isSwitch ? ErrorId::SwitchWithoutEndSwitch : ErrorId::SelectWithoutEndSelect,
                            tokens[size_t(pos)].column);
    PushBlock(engine, isSwitch ? BlockKind::Switch : BlockKind::Select, selectLine, line);
    engine.nextLine = chosen ? chosen : line;
    return 0;
}

// A Case line reached by the body before it: the selection is done, go to its closing line.
int ExecuteCase(ScriptEngine& engine, TokenList& tokens, int pos) {
    const BlockRecord* top = TopBlock(engine);
    if (!top || (top->kind != BlockKind::Select && top->kind != BlockKind::Switch))
        return engine.Fatal(ErrorId::CaseWithoutSelect, tokens[size_t(pos)].column);
    engine.nextLine = top->closeLine;
    return 0;
}

// ContinueCase: leave the blocks inside the case body and run the next case body without testing it.
int ExecuteContinueCase(ScriptEngine& engine, TokenList& tokens, int pos) {
    const int column = tokens[size_t(pos)].column;
    if (tokens[size_t(pos) + 1].kind != TokenKind::EndOfLine)
        return engine.Fatal(ErrorId::IllegalTextAtEnd, tokens[size_t(pos) + 1].column);
    int from = engine.currentLine + 1;
    for (;;) {
        const BlockRecord* top = TopBlock(engine);
        if (!top) return engine.Fatal(ErrorId::ContinueCaseWithoutSelect, column);
        if (top->kind == BlockKind::Select || top->kind == BlockKind::Switch) break;
        from = top->closeLine + 1;  // the last one popped is the outermost inside the case body
        PopBlock(engine);
    }
    const int line = ScanCase(engine, from);
    if (line <= LastLine(engine) && !engine.loader.lines.Tokens(line)[0].IsKeyword(Keyword::Case))
        PopBlock(engine);  // EndSelect or EndSwitch: the selection ends here
    engine.nextLine = line + 1;
    return 0;
}

// ExitLoop [n]: leave n loops, with every block inside them.
int ExecuteExitLoop(ScriptEngine& engine, TokenList& tokens, int pos) {
    int32_t count = 1;
    if (LevelCount(engine, tokens, pos, count) != 0) return 1;
    for (int32_t i = 0; i < count; ++i) {
        for (;;) {
            const BlockRecord* top = TopBlock(engine);
            if (!top) return engine.Fatal(ErrorId::LoopStatementOutsideLoop, tokens[size_t(pos)].column);
            const bool loop = IsLoop(top->kind);
            const int closeLine = top->closeLine;
            PopBlock(engine);
            if (loop) {
                engine.nextLine = closeLine + 1;
                break;
            }
        }
    }
    return 0;
}

// ContinueLoop [n]: leave n - 1 loops and go to the closing line of the n-th, which runs its test.
int ExecuteContinueLoop(ScriptEngine& engine, TokenList& tokens, int pos) {
    const int column = tokens[size_t(pos)].column;
    int32_t count = 1;
    if (LevelCount(engine, tokens, pos, count) != 0) return 1;
    if (count <= 0) return 0;
    const int line = engine.currentLine;
    for (int32_t found = 0;;) {
        const BlockRecord* top = TopBlock(engine);
        if (!top) return engine.Fatal(ErrorId::LoopStatementOutsideLoop, column);
        if (IsLoop(top->kind)) {
            if (line <= top->openLine || line >= top->closeLine)
                return engine.Fatal(ErrorId::ContinueLoopWithoutLoop, column);
            if (++found == count) {
                engine.nextLine = top->closeLine;
                return 0;
            }
        }
        PopBlock(engine);
    }
}
