// system/processes.cpp: built-ins of the processes and standard streams family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include <windows.h>

#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "strings/text_convert.h"

// --- The script's own console ------------------------------------------------------------------------

// Writes a value to a standard handle: binary data as its bytes, anything else as its text in the ANSI
// code page up to the first NUL character (the text is written as a C string). Returns the bytes written.
static int32_t WriteConsoleValue(ScriptEngine& engine, DWORD which, const Variant& value) {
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
static int BiConsoleWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(WriteConsoleValue(engine, STD_OUTPUT_HANDLE, args[0]));
    return kBuiltinDone;
}

// CONSOLEWRITEERROR(data): the number of bytes written to standard error.
static int BiConsoleWriteError(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(WriteConsoleValue(engine, STD_ERROR_HANDLE, args[0]));
    return kBuiltinDone;
}

static const BuiltinRow kProcessRows[] = {
    // name                       min  max handler
    {L"CONSOLEREAD",            0,   2, BiNotImplemented},
    {L"CONSOLEWRITE",           1,   1, BiConsoleWrite},
    {L"CONSOLEWRITEERROR",      1,   1, BiConsoleWriteError},
    {L"ISADMIN",                0,   0, BiNotImplemented},
    {L"PROCESSCLOSE",           1,   1, BiNotImplemented},
    {L"PROCESSEXISTS",          1,   1, BiNotImplemented},
    {L"PROCESSGETSTATS",        0,   2, BiNotImplemented},
    {L"PROCESSLIST",            0,   1, BiNotImplemented},
    {L"PROCESSSETPRIORITY",     2,   2, BiNotImplemented},
    {L"PROCESSWAIT",            1,   2, BiNotImplemented},
    {L"PROCESSWAITCLOSE",       1,   2, BiNotImplemented},
    {L"RUN",                    1,   4, BiNotImplemented},
    {L"RUNAS",                  5,   8, BiNotImplemented},
    {L"RUNASWAIT",              5,   8, BiNotImplemented},
    {L"RUNWAIT",                1,   4, BiNotImplemented},
    {L"SHELLEXECUTE",           1,   5, BiNotImplemented},
    {L"SHELLEXECUTEWAIT",       1,   5, BiNotImplemented},
    {L"SHUTDOWN",               1,   2, BiNotImplemented},
    {L"STDERRREAD",             1,   3, BiNotImplemented},
    {L"STDINWRITE",             1,   2, BiNotImplemented},
    {L"STDIOCLOSE",             1,   1, BiNotImplemented},
    {L"STDOUTREAD",             1,   3, BiNotImplemented},
};
std::span<const BuiltinRow> ProcessBuiltins() { return kProcessRows; }
