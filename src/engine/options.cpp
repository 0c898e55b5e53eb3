// engine/options.cpp: the option table, OPT and KORVEXSETOPTION, and string expansion. Each row keeps its
// default and range as a short specification text, so the table reads like the list of options it is.
#include "engine/options.h"

#include <windows.h>

#include <algorithm>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/macros.h"
#include "engine/script_engine.h"

namespace {

// Storage of a row: a field of the engine's options, one of the engine's own fields, or none.
template <auto Field>
OptionStorage InOptions(ScriptEngine& engine) { return &(engine.options.*Field); }
template <auto Field>
OptionStorage InEngine(ScriptEngine& engine) { return &(engine.*Field); }
OptionStorage NoStorage(ScriptEngine&) { return std::monostate(); }

const OptionRow kOptionTable[] = {
    // name                     spec             storage
    {L"CaretCoordMode",         L"d1r0,2",       InOptions<&ScriptOptions::caretCoordMode>},
    {L"ExpandEnvStrings",       L"d0b",          InEngine<&ScriptEngine::optExpandEnvStrings>},
    {L"ExpandVarStrings",       L"d0b",          InEngine<&ScriptEngine::optExpandVarStrings>},
    {L"GUICloseOnESC",          L"d1b",          InOptions<&ScriptOptions::guiCloseOnEsc>},
    {L"GUICoordMode",           L"d1r0,2",       InOptions<&ScriptOptions::guiCoordMode>},
    {L"GUIDataSeparatorChar",   L"d124c",        InOptions<&ScriptOptions::guiDataSeparatorChar>},
    {L"GUIEventOptions",        L"d0r0,3",       InOptions<&ScriptOptions::guiEventOptions>},
    {L"GUIOnEventMode",         L"d0b",          InOptions<&ScriptOptions::guiOnEventMode>},
    {L"GUIResizeMode",          L"d0r0,1023",    InOptions<&ScriptOptions::guiResizeMode>},
    {L"MouseClickDelay",        L"d10m0",        InOptions<&ScriptOptions::mouseClickDelayMs>},
    {L"MouseClickDownDelay",    L"d10m0",        InOptions<&ScriptOptions::mouseClickDownDelayMs>},
    {L"MouseClickDragDelay",    L"d250m0",       InOptions<&ScriptOptions::mouseClickDragDelayMs>},
    {L"MouseCoordMode",         L"d1r0,2",       InOptions<&ScriptOptions::mouseCoordMode>},
    {L"MustDeclareVars",        L"d0b",          InEngine<&ScriptEngine::optMustDeclareVars>},
    {L"PixelCoordMode",         L"d1r0,2",       InOptions<&ScriptOptions::pixelCoordMode>},
    {L"SendAttachMode",         L"d0b",          InOptions<&ScriptOptions::sendAttachMode>},
    {L"SendCapsLockMode",       L"d1b",          InOptions<&ScriptOptions::sendCapsLockMode>},
    {L"SendKeyDelay",           L"d5m0",         InOptions<&ScriptOptions::sendKeyDelayMs>},
    {L"SendKeyDownDelay",       L"d5m0",         InOptions<&ScriptOptions::sendKeyDownDelayMs>},
    {L"SetExitCode",            L"d0b",          InEngine<&ScriptEngine::optSetExitCode>},
    {L"TCPTimeout",             L"d100m0",       InOptions<&ScriptOptions::tcpTimeoutMs>},
    {L"TrayAutoPause",          L"d1b",          InOptions<&ScriptOptions::trayAutoPause>},
    {L"TrayIconDebug",          L"d0b",          InOptions<&ScriptOptions::trayIconDebug>},
    {L"TrayIconHide",           L"d0#1",         NoStorage},
    {L"TrayMenuMode",           L"d0#2",         InOptions<&ScriptOptions::trayMenuMode>},
    {L"TrayOnEventMode",        L"d0b",          InOptions<&ScriptOptions::trayOnEventMode>},
    {L"WinDetectHiddenText",    L"d0b",          InOptions<&ScriptOptions::winDetectHiddenText>},
    {L"WinSearchChildren",      L"d0b",          InOptions<&ScriptOptions::winSearchChildren>},
    {L"WinTextMatchMode",       L"d1r1,2",       InOptions<&ScriptOptions::winTextMatchMode>},
    {L"WinTitleMatchMode",      L"d1#3",         InOptions<&ScriptOptions::winTitleMatchMode>},
    {L"WinWaitDelay",           L"d250m0",       InOptions<&ScriptOptions::winWaitDelayMs>},
};

wchar_t FoldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + (L'a' - L'A')) : c; }

// Case-insensitive three-way comparison; letters fold to lower case, so "_" sorts before them.
int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Optional white space, optional sign, decimal digits; at least one digit.
bool ReadNumber(std::wstring_view text, size_t& pos, int32_t& value) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) negative = text[pos++] == L'-';
    size_t start = pos;
    int64_t v = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9' && v <= INT32_MAX)
        v = v * 10 + (text[pos++] - L'0');
    if (pos == start || v > INT32_MAX) return false;
    value = int32_t(negative ? -v : v);
    return true;
}

// --- Special handlers -------------------------------------------------------------------------------

// TrayIconHide: 1 while the icon is not shown; a value other than 0 removes it, 0 adds it.
int TrayIconHide(ScriptEngine& engine, const Variant* newValue, bool isDefault, Variant& result) {
    result.SetInt32(engine.trayIconShown ? 0 : 1);
    if (!newValue) return kBuiltinDone;
    bool show = isDefault || newValue->ToInt32() == 0;
    if (engine.showTrayIcon) {
        engine.showTrayIcon(engine, show);
    } else if (show) {
        // Without tray icon support there is no icon to show; say so instead of pretending.
        return engine.FatalText(ErrorId::InvalidFunctionOrParameter,
                                L"The tray icon is not available in this version.");
    }
    return kBuiltinDone;
}

// TrayMenuMode: every switch goes back on, then each bit given turns one off and is kept in the mode.
int TrayMenuMode(ScriptEngine& engine, const Variant* newValue, bool isDefault, Variant& result) {
    ScriptOptions& o = engine.options;
    result.SetInt32(o.trayMenuMode);
    if (!newValue || isDefault) return kBuiltinDone;
    int32_t bits = newValue->ToInt32();
    o.trayDefaultItems = (bits & 1) == 0;
    o.trayAutoCheck = (bits & 2) == 0;
    o.trayDoubleClickDefault = (bits & 4) == 0;
    o.trayRadioAutoCheck = (bits & 8) == 0;
    o.trayMenuMode = bits & 15;
    return kBuiltinDone;
}

// WinTitleMatchMode: 1 to 4, or -1 to -4; anything else is refused with @error 1.
int WinTitleMatchMode(ScriptEngine& engine, const Variant* newValue, bool isDefault, Variant& result) {
    int32_t& mode = engine.options.winTitleMatchMode;
    result.SetInt32(mode);
    if (!newValue) return kBuiltinDone;
    int32_t v = isDefault ? 1 : newValue->ToInt32();
    if (v < -4 || v > 4 || v == 0) return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(mode));
    mode = v;
    return kBuiltinDone;
}

// --- Plain types ------------------------------------------------------------------------------------

// The new numeric value of an integer row: DEFAULT gives the default; out of range gives it too.
int32_t NewInteger(const OptionSpec& spec, const Variant& value, bool isDefault) {
    if (isDefault) return spec.defaultNumber;
    int32_t v = value.ToInt32();
    if (spec.type == L'm' && v < spec.minimum) return spec.defaultNumber;
    if (spec.type == L'r' && (v < spec.minimum || v > spec.maximum)) return spec.defaultNumber;
    return v;
}

// Reads the value into result and, when newValue is given, stores it by the row's type letter.
void ApplyPlain(const OptionSpec& spec, const OptionStorage& storage, const Variant* newValue, bool isDefault,
                Variant& result) {
    if (bool* const* b = std::get_if<bool*>(&storage)) {
        result.SetInt32(**b ? 1 : 0);
        if (newValue) **b = (isDefault ? spec.defaultNumber : newValue->ToInt32()) != 0;
    } else if (wchar_t* const* c = std::get_if<wchar_t*>(&storage)) {
        result = Variant::FromString(std::wstring_view(*c, **c ? 1 : 0));
        if (newValue) {
            std::wstring_view text = newValue->ToTextView();
            **c = isDefault ? wchar_t(spec.defaultNumber) : (text.empty() ? L'\0' : text[0]);
        }
    } else if (int32_t* const* i = std::get_if<int32_t*>(&storage)) {
        result.SetInt32(**i);
        if (newValue) **i = NewInteger(spec, *newValue, isDefault);
    } else if (std::wstring* const* s = std::get_if<std::wstring*>(&storage)) {
        result = Variant::FromString(std::wstring_view(**s));
        if (newValue) **s = isDefault ? spec.defaultText : std::wstring(newValue->ToTextView());
    }
}

// OPT(name [, value]) and KORVEXSETOPTION: the option's value before the change. A name that is not a
// String, starts with "*" or names no option gives 0 and @error 1; out-of-range numbers store the default.
int BiOpt(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(0);
    if (args[0].Type() != VariantType::String) return BuiltinFail(engine, result, 1);
    std::wstring_view name = args[0].ToTextView();
    const OptionRow* row = name.empty() || name[0] == L'*' ? nullptr : FindOption(name);
    OptionSpec spec;
    if (!row || !ParseOptionSpec(row->spec, spec)) return BuiltinFail(engine, result, 1);
    const Variant* newValue = args.Has(1) ? &args[1] : nullptr;
    bool isDefault = newValue && newValue->Type() == VariantType::Keyword;
    if (spec.type == L'#') {
        switch (spec.handler) {
        case 1: return TrayIconHide(engine, newValue, isDefault, result);
        case 2: return TrayMenuMode(engine, newValue, isDefault, result);
        case 3: return WinTitleMatchMode(engine, newValue, isDefault, result);
        default: return kBuiltinDone;
        }
    }
    if (spec.type != L'v') ApplyPlain(spec, row->storage(engine), newValue, isDefault, result);
    return kBuiltinDone;
}

// --- String expansion -------------------------------------------------------------------------------

constexpr DWORD kEnvironmentBufferChars = 4095;

bool IsPlainName(std::wstring_view name) {
    for (wchar_t c : name)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_'))
            return false;
    return !name.empty();
}

std::wstring UpperAscii(std::wstring_view name) {
    std::wstring upper(name);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - (L'a' - L'A'));
    return upper;
}

// %name% as the environment has it; false when missing, empty or longer than the buffer.
bool EnvironmentText(std::wstring_view name, std::wstring& out) {
    std::wstring key(name);
    wchar_t buffer[kEnvironmentBufferChars];
    DWORD n = GetEnvironmentVariableW(key.c_str(), buffer, kEnvironmentBufferChars);
    if (n == 0 || n >= kEnvironmentBufferChars) return false;
    out.append(buffer, n);
    return true;
}

// $name$ or @name@. Only a plain name can be a variable or a macro, and checking that first keeps
// arbitrary text between two markers out of the interned name table.
bool ReferenceText(ScriptEngine& engine, wchar_t marker, std::wstring_view name, std::wstring& out) {
    if (!IsPlainName(name)) return false;
    std::wstring upper = UpperAscii(name);
    if (marker == L'@') {
        Variant value;
        if (!EvaluateMacro(engine, upper, value)) return false;
        out += value.ToTextView();
        return true;
    }
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, engine.variables.names.Intern(upper));
    if (!entry) return false;
    out += entry->value->ToTextView();
    return true;
}

// One pass over text for the given markers. A doubled marker is the marker itself; a marker without a
// closing partner ends the pass with the rest of the text as written.
std::wstring ExpandPass(ScriptEngine& engine, std::wstring_view text, std::wstring_view markers) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find_first_of(markers, i);
        if (open == std::wstring_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        wchar_t marker = text[open];
        size_t close = text.find(marker, open + 1);
        if (close == std::wstring_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::wstring_view name = text.substr(open + 1, close - open - 1);
        if (name.empty()) {
            out += marker;
        } else {
            bool replaced =
                marker == L'%' ? EnvironmentText(name, out) : ReferenceText(engine, marker, name, out);
            if (!replaced) out.append(text.substr(open, close - open + 1));
        }
        i = close + 1;
    }
    return out;
}

}  // namespace

bool ParseOptionSpec(std::wstring_view text, OptionSpec& spec) {
    spec = OptionSpec();
    size_t pos = 0;
    if (pos < text.size() && text[pos] == L'd') {
        ++pos;
        if (!ReadNumber(text, pos, spec.defaultNumber)) return false;
    } else if (pos < text.size() && text[pos] == L'D') {
        if (++pos >= text.size() || text[pos] != L'\'') return false;
        size_t close = text.find(L'\'', pos + 1);
        if (close == std::wstring_view::npos) return false;
        spec.defaultText = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    if (pos >= text.size()) return false;
    spec.type = text[pos++];
    switch (spec.type) {
    case L'b': case L'c': case L'i': case L'S': case L'v': break;
    case L'm':
        if (!ReadNumber(text, pos, spec.minimum)) return false;
        break;
    case L'r':
        if (!ReadNumber(text, pos, spec.minimum) || pos >= text.size() || text[pos++] != L',' ||
            !ReadNumber(text, pos, spec.maximum))
            return false;
        break;
    case L'#':
        if (!ReadNumber(text, pos, spec.handler)) return false;
        break;
    default: return false;
    }
    return pos == text.size();
}

std::span<const OptionRow> OptionRows() { return kOptionTable; }

const OptionRow* FindOption(std::wstring_view name) {
    const OptionRow* first = std::begin(kOptionTable);
    const OptionRow* last = std::end(kOptionTable);
    auto before = [](const OptionRow& row, std::wstring_view key) {
        return CompareNoCase(row.name, key) < 0;
    };
    const OptionRow* found = std::lower_bound(first, last, name, before);
    return found != last && CompareNoCase(found->name, name) == 0 ? found : nullptr;
}

bool ExpandStringIfEnabled(ScriptEngine& engine, KString& text, ExpandSite site) {
    std::wstring_view original = text.view();
    bool env = engine.optExpandEnvStrings && original.find(L'%') != std::wstring_view::npos;
    bool vars = engine.optExpandVarStrings && original.find_first_of(L"$@") != std::wstring_view::npos;
    if (!env && !vars) return false;
    std::wstring expanded = env ? ExpandPass(engine, original, L"%") : std::wstring(original);
    // The environment may have brought the first "$" or "@" in.
    if (engine.optExpandVarStrings && expanded.find_first_of(L"$@") != std::wstring::npos)
        expanded = ExpandPass(engine, expanded, L"$@");
    if (expanded == original || (expanded.empty() && site == ExpandSite::VariableRead)) return false;
    text = KString(expanded);
    return true;
}

static const BuiltinRow kOptionRows[] = {
    // name                    min  max handler
    {L"KORVEXSETOPTION",     1,   2, BiOpt},
    {L"OPT",                 1,   2, BiOpt},
};
std::span<const BuiltinRow> OptionBuiltins() { return kOptionRows; }
