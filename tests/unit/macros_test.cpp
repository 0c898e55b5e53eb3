// tests/unit/macros_test.cpp: the macro table's fixed order, the values that come from the interpreter's
// state, the formats of time and system macros, fresh reads on every use, and the fallback to @ variables.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <memory>
#include <string>
#include <utility>

#include "engine/macros.h"
#include "engine/script_engine.h"

namespace {

// Each test gets a fresh engine, so script paths, error values and OS flags set in one test never
// reach another.
class MacroTest : public testing::Test {
protected:
    // Expects an upper-case name, since lookup is case-sensitive ("crlf" is not found). On failure
    // the expectation fails but a default Variant is still returned, so the value check fails too.
    Variant Macro(const wchar_t* upperName) {
        Variant v;
        EXPECT_TRUE(EvaluateMacro(*engine_, upperName, v)) << testing::PrintToString(std::wstring(upperName));
        return v;
    }
    // Copying into a wstring keeps the text after the temporary Variant from Macro is destroyed at
    // the end of the expression.
    std::wstring Text(const wchar_t* upperName) { return std::wstring(Macro(upperName).ToTextView()); }

    std::unique_ptr<ScriptEngine> engine_ = std::make_unique<ScriptEngine>();
};

bool AllDigits(const std::wstring& s, size_t length) {
    // The exact length is required, so zero padding is checked as well: "07" passes for two
    // digits, "7" does not.
    if (s.size() != length) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// Indices are fixed because MacroValue is addressed by index. Indices 30 to 45 are the SW_
// constants read in order below.
TEST(MacroTable, NamesKeepTheirIndices) {
    struct {
        const wchar_t* name;
        int index;
    } cases[] = {
        {L"ERROR", 0},       {L"YDAY", 10},     {L"PROGRAMFILESDIR", 11}, {L"STARTUPDIR", 26},
        {L"SYSTEMDIR", 29},  {L"SW_HIDE", 30},  {L"SW_UNLOCK", 45},       {L"SCRIPTLINENUMBER", 51},
        {L"KORVEXEXE", 63},  {L"CR", 68},       {L"CRLF", 70},            {L"COMPILED", 75},
        {L"NUMPARAMS", 89},  {L"MUILANG", 95},  {L"crlf", -1},            {L"EXITCODE", -1},
        {L"", -1},           {L"CRLF ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMacro(c.name), c.index) << testing::PrintToString(std::wstring(c.name));
}

TEST_F(MacroTest, ConstantsAndInterpreterState) {
    EXPECT_EQ(Text(L"CRLF"), L"\r\n");
    EXPECT_EQ(Text(L"CR") + Text(L"LF") + Text(L"TAB"), L"\r\n\t");
    EXPECT_EQ(Text(L"KORVEXVERSION"), L"3.3.8.0");
    EXPECT_EQ(Text(L"OSTYPE"), L"WIN32_NT");
    // Expected values for indices 30 through 45 in table order; each must be an Int32, not a
    // string.
    const int32_t showValues[] = {0, 6, 3, 9, 5, 10, 64, 65, 3, 2, 7, 8, 4, 1, 66, 67};
    for (int i = 0; i < 16; ++i) {
        Variant v;
        MacroValue(*engine_, 30 + i, v);
        EXPECT_EQ(v.Type(), VariantType::Int32);
        EXPECT_EQ(v.RawInt32(), showValues[i]) << "index " << 30 + i;
    }

    // These fields are read when the macro is evaluated, so setting them after engine creation is
    // enough.
    engine_->scriptFullPath = L"C:\\dir\\s.kx3";
    engine_->scriptName = L"s.kx3";
    engine_->scriptDir = L"C:\\dir";
    engine_->numParams = 3;
    engine_->hotKeyPressed = L"^a";
    engine_->SetErrorValue(7, false);
    engine_->SetExtendedValue(-2, false);
    EXPECT_EQ(Text(L"SCRIPTFULLPATH") + L"|" + Text(L"SCRIPTNAME") + L"|" + Text(L"SCRIPTDIR"),
              L"C:\\dir\\s.kx3|s.kx3|C:\\dir");
    EXPECT_EQ(Macro(L"NUMPARAMS").ToInt32(), 3);
    EXPECT_EQ(Text(L"HOTKEYPRESSED"), L"^a");
    EXPECT_EQ(Macro(L"ERROR").ToInt32(), 7);
    EXPECT_EQ(Macro(L"EXTENDED").ToInt32(), -2);
    EXPECT_EQ(Macro(L"TRAYICONVISIBLE").ToInt32(), 0);

    // currentLine is a 1-based position in the loaded lines, and the macro returns that line's
    // stored source number (12), not the position. A currentLine of 0 gives -1.
    engine_->loader.lines.Append(L"x = 1", 12, 0);
    engine_->currentLine = 1;
    EXPECT_EQ(Macro(L"SCRIPTLINENUMBER").ToInt32(), 12);
    engine_->currentLine = 0;
    EXPECT_EQ(Macro(L"SCRIPTLINENUMBER").ToInt32(), -1);

    // Only the script-path and attached modes report as compiled; running a single line or a
    // source file gives 0.
    const std::pair<RunMode, int> compiled[] = {
        {RunMode::Line, 0}, {RunMode::SourceFile, 0}, {RunMode::ScriptPath, 1}, {RunMode::Attached, 1}};
    for (auto [mode, expected] : compiled) {
        engine_->runMode = mode;
        EXPECT_EQ(Macro(L"COMPILED").ToInt32(), expected);
    }
    Variant pid = Macro(L"KORVEXPID");
    // The process id comes back as a Double, not an Int32.
    EXPECT_EQ(pid.Type(), VariantType::Double);
    EXPECT_EQ(pid.ToDouble(), double(GetCurrentProcessId()));
}

TEST_F(MacroTest, TimeAndSystemFormats) {
    EXPECT_TRUE(AllDigits(Text(L"MSEC"), 3));
    for (const wchar_t* two : {L"SEC", L"MIN", L"HOUR", L"MDAY", L"MON"})
        EXPECT_TRUE(AllDigits(Text(two), 2)) << testing::PrintToString(std::wstring(two));
    EXPECT_TRUE(AllDigits(Text(L"YEAR"), 4));
    EXPECT_TRUE(AllDigits(Text(L"YDAY"), 3));
    int wday = Macro(L"WDAY").ToInt32();
    EXPECT_TRUE(wday >= 1 && wday <= 7);
    // WDAY converts to a number from 1 to 7 but is stored as a String.
    EXPECT_EQ(Macro(L"WDAY").Type(), VariantType::String);

    for (const wchar_t* dir : {L"WINDOWSDIR", L"SYSTEMDIR", L"WORKINGDIR", L"PROGRAMFILESDIR", L"APPDATADIR",
                               L"COMPUTERNAME", L"KORVEXEXE", L"USERNAME", L"COMSPEC"})
        EXPECT_FALSE(Text(dir).empty()) << testing::PrintToString(std::wstring(dir));
    std::wstring temp = Text(L"TEMPDIR");
    ASSERT_FALSE(temp.empty());
    // TEMPDIR has its trailing backslash removed.
    EXPECT_NE(temp.back(), L'\\');
    EXPECT_EQ(Text(L"KBLAYOUT").size(), 8u);
    std::wstring mui = Text(L"MUILANG");
    ASSERT_EQ(mui.size(), 4u);
    // MUILANG is four upper-case hex digits.
    for (wchar_t c : mui) EXPECT_TRUE(iswxdigit(c) && !iswlower(c)) << testing::PrintToString(mui);
    std::wstring cpu = Text(L"CPUARCH");
    EXPECT_TRUE(cpu == L"X86" || cpu == L"X64");
    EXPECT_EQ(Text(L"OSARCH"), Text(L"PROCESSORARCH"));
    EXPECT_GT(Macro(L"DESKTOPWIDTH").ToInt32(), 0);
    EXPECT_GT(Macro(L"DESKTOPDEPTH").ToInt32(), 0);
}

// The version is chosen by checking flags in a fixed order, newest first. With 2008R2 and 7 both
// set, 2008R2 wins; setting is8 then overrides both. Embedded together with XP gives "WIN_XPe".
TEST_F(MacroTest, OsVersionTakesTheFirstTrueFlag) {
    OsInfo& os = engine_->os;
    os = OsInfo();
    EXPECT_EQ(Text(L"OSVERSION"), L"UNKNOWN");
    os.is2000 = true;
    EXPECT_EQ(Text(L"OSVERSION"), L"WIN_2000");
    os.isXP = true;
    EXPECT_EQ(Text(L"OSVERSION"), L"WIN_XP");
    os.isEmbedded = true;
    EXPECT_EQ(Text(L"OSVERSION"), L"WIN_XPe");
    os.is2008R2 = true;
    os.is7 = true;
    EXPECT_EQ(Text(L"OSVERSION"), L"WIN_2008R2");
    os.is8 = true;
    EXPECT_EQ(Text(L"OSVERSION"), L"WIN_8");
    os.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    EXPECT_EQ(Text(L"OSARCH"), L"X64");
    // An architecture value the macro does not know yields "UNKNOWN" rather than failing.
    os.processorArchitecture = 5;
    EXPECT_EQ(Text(L"PROCESSORARCH"), L"UNKNOWN");
}

TEST_F(MacroTest, ValuesAreReadAfreshOnEveryUse) {
    wchar_t start[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, start);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The current directory is process-wide, so it is restored before the test ends. The second
    // check also shows the value is not cached from the first read.
    SetCurrentDirectoryW(windows);
    EXPECT_EQ(Text(L"WORKINGDIR"), windows);
    SetCurrentDirectoryW(start);
    EXPECT_EQ(Text(L"WORKINGDIR"), start);

    SetEnvironmentVariableW(L"HOMESHARE", L"\\\\server\\share");
    EXPECT_EQ(Text(L"HOMESHARE"), L"\\\\server\\share");
    // A null value deletes the variable. The macro then still succeeds, with an empty string.
    SetEnvironmentVariableW(L"HOMESHARE", nullptr);
    EXPECT_EQ(Text(L"HOMESHARE"), L"");
}

TEST_F(MacroTest, OtherNamesAreReadFromAtVariables) {
    Variant v;
    // A name outside the table is looked up as the global variable "@NAME". With no such variable,
    // evaluation fails.
    EXPECT_FALSE(EvaluateMacro(*engine_, L"EXITCODE", v));
    VariableStore& vars = engine_->variables;
    vars.Create(LookupMode::Global, vars.names.Intern(L"@EXITCODE"), 0, Variant::FromInt32(4));
    ASSERT_TRUE(EvaluateMacro(*engine_, L"EXITCODE", v));
    EXPECT_EQ(v.ToInt32(), 4);
    // A table name never falls back, even when such a variable exists.
    vars.Create(LookupMode::Global, vars.names.Intern(L"@CRLF"), 0, Variant::FromString(L"no"));
    EXPECT_EQ(Text(L"CRLF"), L"\r\n");
}

}  // namespace
