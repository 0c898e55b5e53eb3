// engine/control_flow.h: the block statements (If, While, Do, For, Select, Switch) and the loop exits,
// with the run-time stack of open blocks they share. Used by the executor and by user-function calls,
// which pop the blocks their body left open.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;

enum class BlockKind : uint8_t { If, While, Do, For, Select, Switch };

// How a For block steps: counting, or over the elements of an array copy.
enum class ForMode : uint8_t { Count, ArrayItems };

// One open block, from its opening statement until its closing statement (or a loop exit, ContinueCase,
// Else or the end of the function call that opened it) pops it.
struct BlockRecord {
    BlockKind kind = BlockKind::If;
    ForMode forMode = ForMode::Count;
    bool descending = false;  // counting For with a negative step: runs while not variable < end
    int32_t openLine = 0;
    int32_t closeLine = 0;
    // For: the loop variable. A plain variable's value never moves while its scope lives, so it is kept
    // by address; an array element is found again by name and subscripts at every Next, so that a body
    // that resizes or replaces the array never makes the loop write into freed storage.
    Variant* loopVariable = nullptr;
    int32_t elementVariable = -1;
    std::vector<int32_t> elementSubscripts;
    Variant limit;  // For: the end value, or the array copy that For..In walks
    Variant step;   // For: the step, or the element index of For..In
};

// Statements whose first keyword is at pos; each returns 0, or 1 after a fatal error or when stopping.
int ExecuteIf(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteElse(ScriptEngine& engine, TokenList& tokens, int pos);  // Else or ElseIf reached by a branch
int ExecuteEndBlock(ScriptEngine& engine, TokenList& tokens, int pos);  // EndIf, EndSelect, EndSwitch
int ExecuteWhile(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteWEnd(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteDo(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteUntil(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteFor(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteNext(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteSelect(ScriptEngine& engine, TokenList& tokens, int pos);  // Select and Switch
int ExecuteCase(ScriptEngine& engine, TokenList& tokens, int pos);    // a Case reached by a running body
int ExecuteContinueCase(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteExitLoop(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteContinueLoop(ScriptEngine& engine, TokenList& tokens, int pos);
