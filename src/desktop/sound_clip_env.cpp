// desktop/sound_clip_env.cpp: built-ins of the sound, clipboard, environment and timers family. Each wraps
// one system service on the script thread and reports failure only through its result and @error.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <string>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "strings/text_convert.h"

namespace {

constexpr DWORD kEnvironmentChars = 32767;
constexpr UINT kEnvUpdateTimeoutMs = 15000;

bool SendMci(const std::wstring& command) {
    return mciSendStringW(command.c_str(), nullptr, 0, nullptr) == 0;
}

// --- Sound --------------------------------------------------------------------------------------------

// SOUNDPLAY(file [, wait]): one sound at a time under the alias PlayMe; an empty name only stops it.
int BiSoundPlay(ScriptEngine&, ArgumentList& args, Variant&) {
    wchar_t mode[64] = {};
    if (mciSendStringW(L"status PlayMe mode", mode, 64, nullptr) == 0) SendMci(L"close PlayMe");
    const std::wstring file(args[0].ToTextView());
    if (file.empty()) return kBuiltinDone;
    if (!SendMci(L"open \"" + file + L"\" alias PlayMe")) return kBuiltinDone;
    if (args.Has(1) && ArgInt32(args, 1) == 1) {
        SendMci(L"play PlayMe wait");
        SendMci(L"close PlayMe");
    } else {
        SendMci(L"play PlayMe");
    }
    return kBuiltinDone;
}

// SOUNDSETWAVEVOLUME(percent): both channels of the wave output.
int BiSoundSetWaveVolume(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int32_t percent = ArgInt32(args, 0);
    if (percent < 0 || percent > 100) return BuiltinFail(engine, result, 1);
    const DWORD channel = DWORD(percent) * 0xFFFF / 100;
    waveOutSetVolume(nullptr, channel | (channel << 16));
    return kBuiltinDone;
}

// CDTRAY(drive, "open" or "closed"): only CD drives are acted on.
int BiCdTray(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring action(args[1].ToTextView());
    CharLowerBuffW(action.data(), DWORD(action.size()));
    if (action == L"close") action = L"closed";
    std::wstring drive(args[0].ToTextView());
    std::wstring root = drive;
    if (!root.empty() && root.back() != L'\\') root += L'\\';
    if ((action != L"open" && action != L"closed") || GetDriveTypeW(root.c_str()) != DRIVE_CDROM) {
        result.SetInt32(0);
        return kBuiltinDone;
    }
    if (!SendMci(L"open " + drive + L" type cdaudio alias cd wait")) {
        result.SetInt32(0);
        return kBuiltinDone;
    }
    if (!SendMci(L"set cd door " + action + L" wait")) result.SetInt32(0);
    SendMci(L"close cd wait");
    return kBuiltinDone;
}

// BEEP([frequency in hertz [, duration in ms]])
int BiBeep(ScriptEngine&, ArgumentList& args, Variant&) {
    Beep(DWORD(ArgOptInt32(args, 0, 500)), DWORD(ArgOptInt32(args, 1, 1000)));
    return kBuiltinDone;
}

// --- Clipboard ------------------------------------------------------------------------------------------

// Closes the clipboard when the scope ends.
class ClipboardScope {
public:
    explicit ClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ClipboardScope(const ClipboardScope&) = delete;
    ClipboardScope& operator=(const ClipboardScope&) = delete;
    ~ClipboardScope() {
        if (open_) CloseClipboard();
    }
    bool Open() const { return open_; }

private:
    bool open_;
};

// The file names of a dropped-file list, joined by line feeds.
std::wstring DroppedFiles(HDROP drop) {
    std::wstring joined;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        if (i > 0) joined += L'\n';
        joined += name;
    }
    return joined;
}

// CLIPGET(): Unicode text, else ANSI text, else a dropped-file list (one path per line, @extended 1).
int BiClipGet(ScriptEngine& engine, ArgumentList&, Variant& result) {
    result = Variant::FromString(KString());
    const Variant empty = Variant::FromString(KString());
    ClipboardScope clipboard(engine.mainWindow);
    if (!clipboard.Open()) return BuiltinFail(engine, result, 3, 0, empty);
    UINT format = 0;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        format = CF_UNICODETEXT;
    } else if (IsClipboardFormatAvailable(CF_TEXT)) {
        format = CF_TEXT;
    } else if (IsClipboardFormatAvailable(CF_HDROP)) {
        format = CF_HDROP;
    } else {
        return BuiltinFail(engine, result, CountClipboardFormats() == 0 ? 1 : 2, 0, empty);
    }
    HANDLE data = GetClipboardData(format);
    if (!data) return BuiltinFail(engine, result, 3, 0, empty);
    void* locked = GlobalLock(data);
    if (!locked) return BuiltinFail(engine, result, 4, 0, empty);
    const size_t bytes = GlobalSize(data);
    if (format == CF_UNICODETEXT) {
        const auto* text = static_cast<const wchar_t*>(locked);
        const size_t limit = bytes / sizeof(wchar_t);
        size_t n = 0;
        while (n < limit && text[n] != 0) ++n;
        result = Variant::FromString(std::wstring_view(text, n));
    } else if (format == CF_TEXT) {
        const auto* text = static_cast<const char*>(locked);
        size_t n = 0;
        while (n < bytes && text[n] != 0) ++n;
        result = Variant::FromString(std::wstring_view(AnsiToWide({text, n})));
    } else {
        result = Variant::FromString(std::wstring_view(DroppedFiles(static_cast<HDROP>(data))));
        SetExtendedInfo(engine, 1);
    }
    GlobalUnlock(data);
    return kBuiltinDone;
}

// CLIPPUT(text): the text as Unicode text; an empty text only empties the clipboard.
int BiClipPut(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    if (text.empty()) {
        ClipboardScope clipboard(engine.mainWindow);
        if (clipboard.Open()) EmptyClipboard();
        return kBuiltinDone;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (!block) return BuiltinFail(engine, result, 3);
    auto* copy = static_cast<wchar_t*>(GlobalLock(block));
    if (!copy) {
        GlobalFree(block);
        return BuiltinFail(engine, result, 4);
    }
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    GlobalUnlock(block);
    ClipboardScope clipboard(engine.mainWindow);
    if (!clipboard.Open() || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, block)) {
        GlobalFree(block);  // the clipboard owns the block only once it was set
        return BuiltinFail(engine, result, 1);
    }
    return kBuiltinDone;
}

// --- Environment ------------------------------------------------------------------------------------------

// ENVGET(name): "" when the variable does not exist.
int BiEnvGet(ScriptEngine&, ArgumentList& args, Variant& result) {
    const std::wstring name(args[0].ToTextView());
    std::wstring value(kEnvironmentChars + 1, L'\0');
    DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), kEnvironmentChars + 1);
    if (n > kEnvironmentChars) n = 0;
    value.resize(n);
    result = Variant::FromString(std::wstring_view(value));
    return kBuiltinDone;
}

// ENVSET(name [, value]): without a value the variable is deleted.
int BiEnvSet(ScriptEngine&, ArgumentList& args, Variant& result) {
    const std::wstring name(args[0].ToTextView());
    const std::wstring value = args.Has(1) ? std::wstring(args[1].ToTextView()) : std::wstring();
    result.SetInt32(SetEnvironmentVariableW(name.c_str(), args.Has(1) ? value.c_str() : nullptr) ? 1 : 0);
    return kBuiltinDone;
}

// ENVUPDATE(): tells every top-level window that the environment changed.
int BiEnvUpdate(ScriptEngine& engine, ArgumentList&, Variant& result) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                             SMTO_BLOCK, kEnvUpdateTimeoutMs, &answer))
        return BuiltinFail(engine, result, 1);
    return kBuiltinDone;
}

// MEMGETSTATS(): load in percent, then physical, paging-file and virtual memory, total and available, in KB.
int BiMemGetStats(ScriptEngine&, ArgumentList&, Variant& result) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    GlobalMemoryStatusEx(&status);
    const DWORDLONG sizes[] = {status.ullTotalPhys,     status.ullAvailPhys,    status.ullTotalPageFile,
                               status.ullAvailPageFile, status.ullTotalVirtual, status.ullAvailVirtual};
    Variant stats = Variant::MakeArray({7});
    stats.Array().Write(0).SetInt32(int32_t(status.dwMemoryLoad));
    for (int i = 0; i < 6; ++i) stats.Array().Write(i + 1).SetDouble(double(sizes[i]) / 1024.0);
    result = std::move(stats);
    return kBuiltinDone;
}

// --- Timers
// -------------------------------------------------------------------------------------------------

// TIMERINIT(): the performance counter now, as a Double.
int BiTimerInit(ScriptEngine& engine, ArgumentList&, Variant& result) {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return BuiltinFail(engine, result, 1);
    result.SetDouble(double(now.QuadPart));
    return kBuiltinDone;
}

// TIMERDIFF(start): milliseconds since a TIMERINIT value, as a Double.
int BiTimerDiff(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    if (!QueryPerformanceCounter(&now) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
        return BuiltinFail(engine, result, 1);
    result.SetDouble((double(now.QuadPart) - ArgDouble(args, 0)) / (double(frequency.QuadPart) / 1000.0));
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kSoundClipEnvRows[] = {
    // name                       min  max handler
    {L"BEEP",                   0,   2, BiBeep},
    {L"CDTRAY",                 2,   2, BiCdTray},
    {L"CLIPGET",                0,   0, BiClipGet},
    {L"CLIPPUT",                1,   1, BiClipPut},
    {L"ENVGET",                 1,   1, BiEnvGet},
    {L"ENVSET",                 1,   2, BiEnvSet},
    {L"ENVUPDATE",              0,   0, BiEnvUpdate},
    {L"MEMGETSTATS",            0,   0, BiMemGetStats},
    {L"SOUNDPLAY",              1,   2, BiSoundPlay},
    {L"SOUNDSETWAVEVOLUME",     1,   1, BiSoundSetWaveVolume},
    {L"TIMERDIFF",              1,   1, BiTimerDiff},
    {L"TIMERINIT",              0,   0, BiTimerInit},
};
std::span<const BuiltinRow> SoundClipEnvBuiltins() { return kSoundClipEnvRows; }
