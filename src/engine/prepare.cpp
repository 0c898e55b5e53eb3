// engine/prepare.cpp: the one-time preparation of a loaded script: every line is lexed once, then
// the block structure and the function definitions are checked before anything runs.
#include "engine/lexer.h"
#include "engine/script_engine.h"
#include "engine/structure_check.h"

bool ScriptEngine::Prepare() {
    LineStore& lines = loader.lines;
    if (lines.HasTokens()) return true;
    lines.AllocateTokens();
    for (int i = 1; i <= lines.Count(); ++i) {
        LexError error;
        if (!LexLine(*lines.Text(i), i >= lines.Count(), lines.Tokens(i), error)) {
            ReportParseError(i, error.id, error.column);
            return false;
        }
    }
    return StructureCheck(*this) && functions.Scan(*this);
}
