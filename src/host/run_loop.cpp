// host/run_loop.cpp: the outermost run over the script's lines, from line 1 to the end, an Exit or the
// first fatal error. The command-line variables are made here, just before the first statement.
#include "host/run_loop.h"

#include "engine/evaluator.h"
#include "engine/executor.h"
#include "engine/script_engine.h"

namespace {

// CMDLINERAW holds the command line exactly as received; CMDLINE is a read-only array whose element 0
// is the number of arguments after the switches and the script, followed by those arguments.
void CreateCommandLineVariables(ScriptEngine& engine) {
    VariableStore& vars = engine.variables;
    vars.Create(LookupMode::Global, vars.names.Intern(L"CMDLINERAW"), 0,
                Variant::FromString(engine.cmdlineRaw));
    const int count = int(engine.cmdlineArgs.size());
    Variant args = Variant::MakeArray({count + 1});
    args.Array().Write(0).SetInt32(count);
    for (int i = 0; i < count; ++i)
        args.Array().Write(i + 1) = Variant::FromString(engine.cmdlineArgs[size_t(i)]);
    vars.Create(LookupMode::Global, vars.names.Intern(L"CMDLINE"), kVarConstant, std::move(args));
}

}  // namespace

void RunScript(ScriptEngine& engine) {
    CreateCommandLineVariables(engine);
    LineStore& lines = engine.loader.lines;
    engine.runDepth = 1;
    int line = 1;
    while (line <= lines.Count() && !engine.Stopping() && !engine.returnFromLevel) {
        engine.currentLine = line;
        engine.nextLine = line + 1;
        ExecuteStatement(engine, lines.Tokens(line), 0);
        line = engine.nextLine;
    }
    engine.returnFromLevel = false;
    engine.runDepth = 0;
}
