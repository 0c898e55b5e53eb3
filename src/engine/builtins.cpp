// engine/builtins.cpp: joins the family tables into the one table sorted by name, once, and looks
// names up by binary search so that the lexer can turn every call into an index.
#include "engine/builtins.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"

namespace {

// Lists each family with the name the unit test reports it by; the order here is only what
// BuiltinFamilies returns, since the sort in Table decides each row's index.
const BuiltinFamily kFamilies[] = {
    {"host_builtins", HostBuiltins},
    {"file_install", FileInstallBuiltins},
    {"type_builtins", TypeBuiltins},
    {"variable_builtins", VariableBuiltins},
    {"call_builtins", CallBuiltins},
    {"error_builtins", ErrorBuiltins},
    {"options", OptionBuiltins},
    {"dynamic_eval", DynamicEvalBuiltins},
    {"window_functions", WindowBuiltins},
    {"control_functions", ControlBuiltins},
    {"key_send", KeyBuiltins},
    {"mouse", MouseBuiltins},
    {"hotkeys", HotKeyBuiltins},
    {"dll_struct", DllStructBuiltins},
    {"dll_call", DllCallBuiltins},
    {"com_object", ComBuiltins},
    {"gui_windows", GuiWindowBuiltins},
    {"gui_create", GuiCreateBuiltins},
    {"gui_events", GuiEventBuiltins},
    {"gui_data", GuiDataBuiltins},
    {"tray", TrayBuiltins},
    {"gui_looks", GuiLookBuiltins},
    {"file_handles", FileHandleBuiltins},
    {"file_ops", FileOpsBuiltins},
    {"dir_ops", DirOpsBuiltins},
    {"drive_ops", DriveOpsBuiltins},
    {"ini_registry", IniRegistryBuiltins},
    {"processes", ProcessBuiltins},
    {"string_functions", StringBuiltins},
    {"regex", RegexBuiltins},
    {"string_format", StringFormatBuiltins},
    {"sockets", SocketBuiltins},
    {"downloads", DownloadBuiltins},
    {"message_box", MessageBoxBuiltins},
    {"pixels", PixelBuiltins},
    {"maths", MathBuiltins},
    {"feedback_windows", FeedbackBuiltins},
    {"sound_clip_env", SoundClipEnvBuiltins},
    {"file_dialogs", FileDialogBuiltins},
    {"plugins", PluginBuiltins},
};

const std::vector<BuiltinRow>& Table() {
    // The function-local static is built once, on the first call of FindBuiltin, BuiltinAt or
    // BuiltinCount, and never changes afterwards, so an index handed out by FindBuiltin stays
    // valid for the whole run.
    static const std::vector<BuiltinRow> table = [] {
        std::vector<BuiltinRow> rows;
        for (const BuiltinFamily& family : kFamilies) {
            std::span<const BuiltinRow> part = family.rows();
            rows.insert(rows.end(), part.begin(), part.end());
        }
        // This ordering must match the compare in FindBuiltin: both order names by wchar_t code
        // units, so a lookup succeeds only when given the exact upper-case name.
        std::sort(rows.begin(), rows.end(), [](const BuiltinRow& a, const BuiltinRow& b) {
            return std::wstring_view(a.name) < std::wstring_view(b.name);
        });
        return rows;
    }();
    return table;
}

}  // namespace

std::span<const BuiltinFamily> BuiltinFamilies() { return kFamilies; }

// Binary search over the sorted table. For rows ABS, CALL, MOD, looking up "CALL" tests middle 1
// and returns 1; "X" moves low to 2, then to 3, and returns -1. An empty table starts with high at
// -1 and returns -1.
int FindBuiltin(std::wstring_view upperName) {
    const std::vector<BuiltinRow>& table = Table();
    int low = 0;
    int high = static_cast<int>(table.size()) - 1;
    while (high >= low) {
        int middle = (low + high) / 2;
        int order = upperName.compare(table[middle].name);
        if (order < 0)
            high = middle - 1;
        else if (order > 0)
            low = middle + 1;
        else
            return middle;
    }
    return -1;
}

// Precondition: the index lies in [0, BuiltinCount()), as one from a successful FindBuiltin does.
const BuiltinRow& BuiltinAt(int index) { return Table()[index]; }

int BuiltinCount() { return static_cast<int>(Table().size()); }

int BiNotImplemented(ScriptEngine& engine, ArgumentList&, Variant&) {
    // A negative currentBuiltin means no row is known, so the message names the function as "?".
    std::wstring name = engine.currentBuiltin >= 0 ? BuiltinAt(engine.currentBuiltin).name : L"?";
    return engine.FatalText(ErrorId::InvalidFunctionOrParameter,
                            L"The built-in function " + name + L" is not available in this version.");
}
