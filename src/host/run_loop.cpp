// host/run_loop.cpp: the outermost run over the script's lines. Statements are dispatched by the
// executor; until it exists, a line that holds a statement stops the script with a clear error.
#include "host/run_loop.h"

#include "engine/script_engine.h"

void RunScript(ScriptEngine& engine) {
    LineStore& lines = engine.loader.lines;
    for (int line = 1; line <= lines.Count() && !engine.Stopping(); ++line) {
        engine.currentLine = line;
        const TokenList& tokens = lines.Tokens(line);
        if (tokens[0].kind == TokenKind::EndOfLine || tokens[0].IsKeyword(Keyword::Func)) {
            if (tokens[0].IsKeyword(Keyword::Func)) {
                const UserFunction* fn = engine.functions.Find(tokens[1].TextPtr());
                if (fn) line = fn->endFuncLine;
            }
            continue;
        }
        engine.FatalText(ErrorId::InvalidFunctionOrParameter, L"Statements cannot run in this version yet.");
    }
}
