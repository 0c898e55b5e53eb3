// host/run_loop.cpp: the run loop. A level is re-entered for every user function and event handler,
// so it keeps no state of its own beyond what the engine holds. The command-line variables are made
// just before the outermost level starts.
#include "host/run_loop.h"

#include <utility>

#include "engine/executor.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "host/service.h"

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

// #OnKorvexStartRegister functions, in order, before line 1; names without a function are ignored.
void RunStartupFunctions(ScriptEngine& engine) {
    for (const std::wstring& name : engine.loader.startupFunctions) {
        if (engine.Stopping()) return;
        const UserFunction* fn = FindUserFunction(engine, name);
        if (fn) CallFunctionWithoutArguments(engine, *fn);
    }
}

}  // namespace

int RunLevel(ScriptEngine& engine) {
    if (engine.runDepth >= kMaxRunDepth) {
        engine.silent = false;  // the recursion limit is reported even inside a dynamic evaluation
        return engine.Fatal(ErrorId::RecursionTooDeep, -1);
    }
    ++engine.runDepth;
    const bool outermost = engine.runDepth == 1;
    if (outermost) {
        const int firstLine = engine.nextLine;
        RunStartupFunctions(engine);
        engine.nextLine = firstLine;
    }
    LineStore& lines = engine.loader.lines;
    const int lastLine = lines.Count();
    engine.returnFromLevel = false;
    while (!engine.returnFromLevel && !engine.Stopping()) {
        // service step
        if (!ServiceStep(engine)) break;
        // statement step
        const int line = engine.nextLine;
        if (line > lastLine) {
            engine.runState = RunState::Stopping;  // ran past the last line: a normal end
            break;
        }
        engine.currentLine = line;
        engine.nextLine = line + 1;
        ExecuteStatement(engine, lines.Tokens(line), 0);
    }
    engine.returnFromLevel = false;
    // The exit functions run at depth 1, so that they are functions and no new outermost level starts.
    if (outermost) LeaveOutermostLevel(engine);
    --engine.runDepth;
    return 0;
}

void RunScript(ScriptEngine& engine) {
    CreateCommandLineVariables(engine);
    engine.nextLine = 1;
    RunLevel(engine);
}
