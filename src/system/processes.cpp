// system/processes.cpp: built-ins of the processes and standard streams family: starting programs,
// the standard streams of children and of the script itself, and the family's table. Finding, waiting for
// and inspecting processes is in system/process_control.cpp.
#include "system/processes.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "strings/text_convert.h"
#include "system/process_internal.h"
#include "system/process_start.h"
#include "system/process_wait.h"

namespace {

// Identifiers are Doubles so that values above 2147483647 stay positive.
Variant ProcessIdValue(DWORD id) { return Variant::FromDouble(double(id)); }

// A process identifier argument, compared as an unsigned number.
DWORD ProcessIdArg(const ArgumentList& args, int i) { return DWORD(uint32_t(args[i].ToInt64())); }

// --- Starting ------------------------------------------------------------------------------------------

// RUN-style arguments from index first on: command line, working directory, show flag, option.
ChildStart ChildStartFrom(const ArgumentList& args, int first) {
    ChildStart start;
    start.commandLine = std::wstring(args[first].ToTextView());
    if (args.Has(first + 1)) start.workingDir = std::wstring(args[first + 1].ToTextView());
    start.showFlag = WORD(ArgOptInt32(args, first + 2, SW_SHOWNORMAL));
    start.option = uint32_t(ArgOptInt32(args, first + 3, 0));
    return start;
}

// The shared end of the starting built-ins: the identifier, or for the wait members the exit code.
int FinishStart(ScriptEngine& engine, bool started, DWORD error, StartedChild& child, bool wait,
                Variant& result) {
    if (!started) return BuiltinFail(engine, result, 1, int32_t(error));
    if (!engine.processes.streams.empty()) InstallPipeReaderStop(engine);
    if (!wait) {
        result = ProcessIdValue(child.processId);
        return kBuiltinDone;
    }
    WaitForProcessEnd(engine, std::move(child.process), result);
    return kBuiltinDone;
}

int StartDirect(ScriptEngine& engine, ArgumentList& args, Variant& result, bool wait) {
    StartedChild child;
    DWORD error = 0;
    const bool started = StartChild(engine.processes, ChildStartFrom(args, 0), child, error);
    return FinishStart(engine, started, error, child, wait, result);
}

// The user, domain and password are copied and the argument values cleared at once; the copies are wiped
// when the call ends, whatever its outcome.
int StartAsUser(ScriptEngine& engine, ArgumentList& args, Variant& result, bool wait) {
    Credentials credentials;
    credentials.user = std::wstring(args[0].ToTextView());
    credentials.domain = std::wstring(args[1].ToTextView());
    credentials.password = std::wstring(args[2].ToTextView());
    for (int i = 0; i < 3; ++i) args[i] = Variant::FromString(KString());
    const uint32_t logonFlags = uint32_t(ArgInt32(args, 3));
    StartedChild child;
    DWORD error = 0;
    const bool started =
        StartChildAsUser(engine.processes, ChildStartFrom(args, 4), credentials, logonFlags, child, error);
    return FinishStart(engine, started, error, child, wait, result);
}

// SHELLEXECUTE(file [, parameters [, working directory [, verb [, show flag]]]])
int ShellStart(ScriptEngine& engine, ArgumentList& args, Variant& result, bool wait) {
    const std::wstring file(args[0].ToTextView());
    const std::wstring parameters = args.Has(1) ? std::wstring(args[1].ToTextView()) : std::wstring();
    const std::wstring dir = args.Has(2) ? std::wstring(args[2].ToTextView()) : std::wstring();
    std::wstring verb;
    if (args.Has(3) && args[3].Type() != VariantType::Keyword) verb = std::wstring(args[3].ToTextView());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb.empty() ? nullptr : verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = dir.empty() ? nullptr : dir.c_str();
    info.nShow = ArgOptInt32(args, 4, SW_SHOWNORMAL);
    if (!ShellExecuteExW(&info)) return BuiltinFail(engine, result, 1);
    UniqueHandle process(info.hProcess);
    if (wait) WaitForProcessEnd(engine, std::move(process), result);
    return kBuiltinDone;
}

int BiRun(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return StartDirect(engine, args, result, false);
}
int BiRunWait(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return StartDirect(engine, args, result, true);
}
int BiRunAs(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return StartAsUser(engine, args, result, false);
}
int BiRunAsWait(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return StartAsUser(engine, args, result, true);
}
int BiShellExecute(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return ShellStart(engine, args, result, false);
}
int BiShellExecuteWait(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return ShellStart(engine, args, result, true);
}

// --- Standard streams of children ------------------------------------------------------------------------

std::list<StreamSet>::iterator FindStreamSet(ProcessState& state, DWORD processId) {
    for (auto it = state.streams.begin(); it != state.streams.end(); ++it) {
        if (it->processId == processId) return it;
    }
    return state.streams.end();
}

void RemoveStreamSet(ProcessState& state, std::list<StreamSet>::iterator it) {
    AbandonReaders(*it);
    state.streams.erase(it);
}

// A reader's liveness after a call; one that just handed out bytes still counts, so that the end of a
// stream is reported once, by the first read that finds nothing left.
bool KeepReader(std::shared_ptr<PipeReader>& reader, bool justRead) {
    if (!reader) return false;
    if (justRead || reader->Alive()) return true;
    reader.reset();
    return false;
}

// After every read and write: readers that are no longer alive go with their pipes, and a set with
// nothing alive leaves the list.
void ReviewStreamSet(ProcessState& state, std::list<StreamSet>::iterator it, const PipeReader* justRead) {
    StreamSet& set = *it;
    bool alive = false;
    if (KeepReader(set.outputReader, justRead && justRead == set.outputReader.get())) {
        alive = true;
    } else {
        set.outputRead.Reset();
    }
    if (KeepReader(set.errorReader, justRead && justRead == set.errorReader.get())) {
        alive = true;
    } else {
        set.errorRead.Reset();
    }
    if (set.inputWrite.Valid()) alive = true;
    if (!alive) RemoveStreamSet(state, it);
}

// Takes (or with peek copies) what a reader holds: text in the ANSI code page, or binary bytes.
Variant TakeReaderBytes(ProcessState& state, PipeReader& reader, bool peek, bool binary, int32_t& byteCount) {
    std::vector<uint8_t>& bytes = state.readScratch;
    reader.Read(bytes, peek, !binary);
    byteCount = int32_t(bytes.size());
    if (binary) return Variant::FromBinary(std::span<const uint8_t>(bytes));
    const std::wstring text = AnsiToWide({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return Variant::FromString(std::wstring_view(text));
}

// STDOUTREAD and STDERRREAD (identifier [, peek [, binary]]): never waits for more data.
int ReadChildStream(ScriptEngine& engine, ArgumentList& args, Variant& result, bool errorStream) {
    ProcessState& state = engine.processes;
    auto it = FindStreamSet(state, ProcessIdArg(args, 0));
    if (it == state.streams.end()) return BuiltinFail(engine, result, 2, 0, Variant::FromString(KString()));
    StreamSet& set = *it;
    const bool piped = errorStream ? (set.flags & kStreamError) && !(set.flags & kStreamMerged)
                                   : (set.flags & kStreamOutput) != 0;
    std::shared_ptr<PipeReader> reader = errorStream ? set.errorReader : set.outputReader;
    if (!piped || !reader || !reader->Alive()) {
        ReviewStreamSet(state, it, nullptr);
        return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    }
    const bool peek = args.Has(1) && ArgBool(args, 1);
    const bool binary = args.Has(2) && ArgBool(args, 2);
    int32_t byteCount = 0;
    result = TakeReaderBytes(state, *reader, peek, binary, byteCount);
    ReviewStreamSet(state, it, byteCount > 0 && !peek ? reader.get() : nullptr);
    SetExtendedInfo(engine, byteCount);
    return kBuiltinDone;
}

int BiStdoutRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return ReadChildStream(engine, args, result, false);
}

int BiStderrRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return ReadChildStream(engine, args, result, true);
}

// STDINWRITE(identifier [, data]): without data the child's input is closed (it sees the end of input).
int BiStdinWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    ProcessState& state = engine.processes;
    auto it = FindStreamSet(state, ProcessIdArg(args, 0));
    if (it == state.streams.end()) {
        engine.SetErrorValue(2, false);
        return kBuiltinDone;
    }
    StreamSet& set = *it;
    if (!args.Has(1)) {
        set.inputWrite.Reset();
        ReviewStreamSet(state, it, nullptr);
        return kBuiltinDone;
    }
    if (!set.inputWrite.Valid()) return BuiltinFail(engine, result, 1);
    std::string narrow;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (args[1].Type() == VariantType::Binary) {
        data = args[1].BinaryBytes().data();
        size = args[1].BinaryBytes().size();
    } else {
        narrow = WideToAnsi(args[1].ToTextView());
        data = reinterpret_cast<const uint8_t*>(narrow.data());
        size = narrow.size();
    }
    DWORD written = 0;
    if (size > 0 && !WriteFile(set.inputWrite.Get(), data, DWORD(size), &written, nullptr))
        set.inputWrite.Reset();
    result.SetInt32(int32_t(written));
    ReviewStreamSet(state, it, nullptr);
    return kBuiltinDone;
}

// STDIOCLOSE(identifier): 1 whether or not the identifier had streams.
int BiStdioClose(ScriptEngine& engine, ArgumentList& args, Variant&) {
    ProcessState& state = engine.processes;
    auto it = FindStreamSet(state, ProcessIdArg(args, 0));
    if (it != state.streams.end()) RemoveStreamSet(state, it);
    return kBuiltinDone;
}

// --- The script's own console ------------------------------------------------------------------------

// CONSOLEREAD([peek [, binary]]): what arrived on the script's standard input so far.
int BiConsoleRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    ProcessState& state = engine.processes;
    StartConsoleReader(engine);
    if (!state.consoleReader) return BuiltinFail(engine, result, 2, 0, Variant::FromString(KString()));
    if (!state.consoleReader->Alive()) {
        state.consoleReader.reset();
        return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    }
    const bool peek = args.Has(0) && ArgBool(args, 0);
    const bool binary = args.Has(1) && ArgBool(args, 1);
    int32_t byteCount = 0;
    result = TakeReaderBytes(state, *state.consoleReader, peek, binary, byteCount);
    SetExtendedInfo(engine, byteCount);
    return kBuiltinDone;
}

// Writes a value to a standard handle: binary data as its bytes, anything else as its text in the ANSI
// code page up to the first NUL character (the text is written as a C string). Returns the bytes written.
int32_t WriteConsoleValue(ScriptEngine& engine, DWORD which, const Variant& value) {
    std::string narrow;
    const char* data = nullptr;
    size_t size = 0;
    if (value.Type() == VariantType::Binary) {
        data = reinterpret_cast<const char*>(value.BinaryBytes().data());
        size = value.BinaryBytes().size();
    } else {
        std::wstring_view text = value.ToTextView();
        size_t nul = text.find(L'\0');
        if (nul != std::wstring_view::npos) text = text.substr(0, nul);
        narrow = WideToAnsi(text);
        data = narrow.data();
        size = narrow.size();
        if (engine.startup.outputDebug) OutputDebugStringW(std::wstring(value.ToTextView()).c_str());
    }
    HANDLE out = GetStdHandle(which);
    DWORD written = 0;
    if (size > 0 && out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteFile(out, data, DWORD(size), &written, nullptr);
    return int32_t(written);
}

// CONSOLEWRITE(data): the number of bytes written to standard output.
int BiConsoleWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(WriteConsoleValue(engine, STD_OUTPUT_HANDLE, args[0]));
    return kBuiltinDone;
}

// CONSOLEWRITEERROR(data): the number of bytes written to standard error.
int BiConsoleWriteError(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(WriteConsoleValue(engine, STD_ERROR_HANDLE, args[0]));
    return kBuiltinDone;
}

}  // namespace

void StartConsoleReader(ScriptEngine& engine) {
    ProcessState& state = engine.processes;
    if (state.consoleReaderMade) return;
    state.consoleReaderMade = true;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    // On a pipe an empty read is a zero-length write; on a file or a console it is the end of input.
    state.consoleReader = PipeReader::Start(input, GetFileType(input) != FILE_TYPE_PIPE);
    if (!state.consoleReader) return;
    // The reader holds its own duplicate. NUL takes the original's place before it is closed, so that a
    // child started later never inherits a closed (and perhaps reused) handle value as its input.
    state.nulInput.Reset(CreateFileW(L"nul", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    SetStdHandle(STD_INPUT_HANDLE, state.nulInput.Valid() ? state.nulInput.Get() : nullptr);
    CloseHandle(input);
}

static const BuiltinRow kProcessRows[] = {
    // name                       min  max handler
    {L"CONSOLEREAD",            0,   2, BiConsoleRead},
    {L"CONSOLEWRITE",           1,   1, BiConsoleWrite},
    {L"CONSOLEWRITEERROR",      1,   1, BiConsoleWriteError},
    {L"ISADMIN",                0,   0, BiIsAdmin},
    {L"PROCESSCLOSE",           1,   1, BiProcessClose},
    {L"PROCESSEXISTS",          1,   1, BiProcessExists},
    {L"PROCESSGETSTATS",        0,   2, BiProcessGetStats},
    {L"PROCESSLIST",            0,   1, BiProcessList},
    {L"PROCESSSETPRIORITY",     2,   2, BiProcessSetPriority},
    {L"PROCESSWAIT",            1,   2, BiProcessWait},
    {L"PROCESSWAITCLOSE",       1,   2, BiProcessWaitClose},
    {L"RUN",                    1,   4, BiRun},
    {L"RUNAS",                  5,   8, BiRunAs},
    {L"RUNASWAIT",              5,   8, BiRunAsWait},
    {L"RUNWAIT",                1,   4, BiRunWait},
    {L"SHELLEXECUTE",           1,   5, BiShellExecute},
    {L"SHELLEXECUTEWAIT",       1,   5, BiShellExecuteWait},
    {L"SHUTDOWN",               1,   2, BiShutdown},
    {L"STDERRREAD",             1,   3, BiStderrRead},
    {L"STDINWRITE",             1,   2, BiStdinWrite},
    {L"STDIOCLOSE",             1,   1, BiStdioClose},
    {L"STDOUTREAD",             1,   3, BiStdoutRead},
};
std::span<const BuiltinRow> ProcessBuiltins() { return kProcessRows; }
