// engine/prepare.cpp: the one-time preparation of a loaded script: every line is lexed once, then
// the block structure and the function definitions are checked before anything runs.
#include "engine/executor.h"
#include "engine/lexer.h"
#include "engine/script_engine.h"
#include "engine/structure_check.h"

bool ScriptEngine::Prepare() {
    LineStore& lines = loader.lines;
    if (lines.Prepared()) return true;
    lines.SetPrepared();
    // A compiled script arrives with its token lists; only source lines are lexed here.
    if (!lines.IsCompiled()) {
        lines.AllocateTokens();
        for (int i = 1; i <= lines.Count(); ++i) {
            LexError error;
            if (!LexLine(*lines.Text(i), i >= lines.Count(), lines.Tokens(i), error)) {
                ReportParseError(i, error.id, error.column);
                return false;
            }
        }
    }
    for (int i = 1; i <= lines.Count(); ++i) MarkInt32Assignment(lines.Tokens(i));
    return StructureCheck(*this) && functions.Scan(*this);
}
