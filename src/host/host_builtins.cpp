// host/host_builtins.cpp: built-ins of the run loop and main window family: adlib and exit functions, SLEEP,
// the main window's title, and BREAK, which decides whether the tray menu may open.
#include <windows.h>

#include <algorithm>
#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "host/service.h"

namespace {

constexpr DWORD kDefaultAdlibMs = 250;
constexpr int kTitleChars = 32767;

AdlibEntry* FindAdlib(HostState& host, std::wstring_view name) {
    for (AdlibEntry& entry : host.adlibs)
        if (SameFunctionName(entry.name, name)) return &entry;
    return nullptr;
}

std::vector<std::wstring>::iterator FindExitFunction(HostState& host, std::wstring_view name) {
    return std::find_if(host.exitFunctions.begin(), host.exitFunctions.end(),
                        [&](const std::wstring& n) { return SameFunctionName(n, name); });
}

// The refusal of these built-ins: result 0 without @error.
int ResultZero(Variant& result) {
    result.SetInt32(0);
    return kBuiltinDone;
}

}  // namespace

// ADLIBREGISTER(name [, ms]): runs the function every ms (250 when not above 0). Registering a name again
// changes its interval, restarts its timing unless it runs now, and sets @extended 1. 0 for an unknown name.
static int BiAdlibRegister(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const std::wstring name = ArgText(args, 0).str();
    if (!FindUserFunction(engine, name)) return ResultZero(result);
    const int32_t ms = ArgOptInt32(args, 1, 0);
    const DWORD intervalMs = ms > 0 ? static_cast<DWORD>(ms) : kDefaultAdlibMs;
    HostState& host = engine.host;
    host.serviceWanted = true;
    if (AdlibEntry* entry = FindAdlib(host, name)) {
        entry->removed = false;
        entry->intervalMs = intervalMs;
        if (!entry->running) entry->lastStartMs = GetTickCount();
        SetExtendedInfo(engine, 1);
        return kBuiltinDone;
    }
    AdlibEntry entry;
    entry.name = name;
    entry.intervalMs = intervalMs;
    entry.lastStartMs = GetTickCount();
    host.adlibs.push_back(std::move(entry));
    return kBuiltinDone;
}

// ADLIBUNREGISTER([name]): marks the named entry, or the last registered one, removed; the result is the
// number of entries still registered.
static int BiAdlibUnregister(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    HostState& host = engine.host;
    if (args.Has(0)) {
        if (AdlibEntry* entry = FindAdlib(host, ArgText(args, 0).view())) entry->removed = true;
    } else if (!host.adlibs.empty()) {
        host.adlibs.back().removed = true;
    }
    const auto left =
        std::count_if(host.adlibs.begin(), host.adlibs.end(), [](const AdlibEntry& e) { return !e.removed; });
    result.SetInt32(static_cast<int32_t>(left));
    return kBuiltinDone;
}

// ONKORVEXEXITREGISTER(name): adds an exit function; @extended 1 when it is registered already, 0 for an
// unknown name.
static int BiOnExitRegister(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const std::wstring name = ArgText(args, 0).str();
    if (!FindUserFunction(engine, name)) return ResultZero(result);
    HostState& host = engine.host;
    if (FindExitFunction(host, name) != host.exitFunctions.end())
        SetExtendedInfo(engine, 1);
    else
        host.exitFunctions.push_back(name);
    return kBuiltinDone;
}

// ONKORVEXEXITUNREGISTER(name): removes an exit function; 0 when it is unknown or not registered.
static int BiOnExitUnregister(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const std::wstring name = ArgText(args, 0).str();
    HostState& host = engine.host;
    auto it = FindExitFunction(host, name);
    if (!FindUserFunction(engine, name) || it == host.exitFunctions.end()) return ResultZero(result);
    host.exitFunctions.erase(it);
    return kBuiltinDone;
}

// SLEEP(ms): waits in a nested level polling every 10 ms, so that messages, hot keys, adlib functions and
// events are served meanwhile; 0 or less only yields the processor once.
static int BiSleep(ScriptEngine& engine, ArgumentList& args, Variant&) {
    const int32_t ms = ArgInt32(args, 0);
    if (ms <= 0) {
        Sleep(0);
        return kBuiltinDone;
    }
    Variant ignored;
    RunWait(engine, WaitState::Sleep, static_cast<DWORD>(ms), ignored);
    return kBuiltinDone;
}

// KORVEXWINGETTITLE(): the main window's title.
static int BiKorvexWinGetTitle(ScriptEngine& engine, ArgumentList&, Variant& result) {
    std::wstring buffer(kTitleChars, L'\0');
    const int n = engine.mainWindow ? GetWindowTextW(engine.mainWindow, buffer.data(), kTitleChars) : 0;
    result = Variant::FromString(std::wstring_view(buffer.data(), static_cast<size_t>(std::max(n, 0))));
    return kBuiltinDone;
}

// KORVEXWINSETTITLE(text): sets the main window's title.
static int BiKorvexWinSetTitle(ScriptEngine& engine, ArgumentList& args, Variant&) {
    if (engine.mainWindow) SetWindowTextW(engine.mainWindow, ArgText(args, 0).c_str());
    return kBuiltinDone;
}

// BREAK(flag): 0 keeps the tray menu from opening, so that the user can neither pause nor end the script
// from it; any other value allows it again.
static int BiBreak(ScriptEngine& engine, ArgumentList& args, Variant&) {
    engine.host.tray.menuAllowed = ArgInt32(args, 0) != 0;
    return kBuiltinDone;
}

static const BuiltinRow kHostRows[] = {
    // name                           min  max handler
    {L"ADLIBREGISTER",              1,   2, BiAdlibRegister},
    {L"ADLIBUNREGISTER",            0,   1, BiAdlibUnregister},
    {L"BREAK",                      1,   1, BiBreak},
    {L"KORVEXWINGETTITLE",          0,   0, BiKorvexWinGetTitle},
    {L"KORVEXWINSETTITLE",          1,   1, BiKorvexWinSetTitle},
    {L"ONKORVEXEXITREGISTER",       1,   1, BiOnExitRegister},
    {L"ONKORVEXEXITUNREGISTER",     1,   1, BiOnExitUnregister},
    {L"SLEEP",                      1,   1, BiSleep},
};
std::span<const BuiltinRow> HostBuiltins() { return kHostRows; }
