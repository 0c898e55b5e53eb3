// tests/unit/options_test.cpp: the option table (order, specification texts, storage, initial values), OPT's
// set and get rules with their previous-value results and errors, and the %env%, $var$ and @macro@ expansion.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtins.h"
#include "engine/options.h"
#include "engine/script_engine.h"

namespace {

// Shifts only 'A' through 'Z' down by 32, so every other character stays as it is; "SendKeyDelay"
// becomes "sendkeydelay", which lets the test compare names without case.
std::wstring Lower(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c + 32);
    return out;
}

// The value a row's storage holds, as OPT reports it (a Variant's text).
std::wstring StoredText(ScriptEngine& engine, const OptionRow& row) {
    // Each storage kind is turned into the text OPT would give back. A bool gives "1" or "0", a
    // number gives its decimal form and a string is returned as stored. A row with no storage
    // (monostate) gives "".
    OptionStorage s = row.storage(engine);
    if (auto b = std::get_if<bool*>(&s)) return **b ? L"1" : L"0";
    // A zero character gives the empty string rather than a one-character string, which matches
    // the GUIDataSeparatorChar step below that sets "" and reads "" back.
    if (auto c = std::get_if<wchar_t*>(&s)) return std::wstring(**c ? 1 : 0, **c);
    if (auto i = std::get_if<int32_t*>(&s)) return std::to_wstring(**i);
    if (auto t = std::get_if<std::wstring*>(&s)) return **t;
    return L"";
}

// Walks every row once and checks it four ways: the order of the rows, that lookup returns that
// very row, that its spec text parses, and that its storage starts at the spec's default.
TEST(OptionTable, RowsSortedParsedAndStartingAtTheirDefaults) {
    auto engine = std::make_unique<ScriptEngine>();
    std::span<const OptionRow> rows = OptionRows();
    // The row count is fixed, so adding or removing an option means changing this number.
    ASSERT_EQ(rows.size(), 31u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const OptionRow& row = rows[i];
        std::wstring name(row.name);
        if (i > 0) {
            // Strict less-than on the lowercased names means the rows ascend without regard to
            // case, and no two names may be equal ignoring case.
            EXPECT_LT(Lower(rows[i - 1].name), Lower(name)) << "order at " << i;
        }
        // The pointer must be the row itself, found both by the name as written and by its
        // lowercase form.
        EXPECT_EQ(FindOption(name), &row);
        EXPECT_EQ(FindOption(Lower(name)), &row);
        OptionSpec spec;
        // ASSERT stops at the first row whose spec does not parse, since the checks after it need
        // the parsed spec.
        ASSERT_TRUE(ParseOptionSpec(row.spec, spec)) << testing::PrintToString(name);
        // The storage must suit the type letter, or OPT would silently do nothing.
        OptionStorage s = row.storage(*engine);
        bool suits = false;
        switch (spec.type) {
        case L'b': suits = std::holds_alternative<bool*>(s); break;
        case L'c': suits = std::holds_alternative<wchar_t*>(s); break;
        case L'i': case L'm': case L'r': suits = std::holds_alternative<int32_t*>(s); break;
        // A '#' row with handler 1 has no storage at all; every other handler keeps an int32.
        case L'#': suits = spec.handler == 1 ? std::holds_alternative<std::monostate>(s)
                                             : std::holds_alternative<int32_t*>(s); break;
        default: break;
        }
        EXPECT_TRUE(suits) << testing::PrintToString(name);
        // For 'c' the default number is a character code, so a spec such as "d124c" is compared as
        // the one-character string with code 124. All other types compare as decimal text, and
        // bools match StoredText's "0"/"1".
        std::wstring initial = spec.type == L'c' ? std::wstring(1, wchar_t(spec.defaultNumber))
                                                 : std::to_wstring(spec.defaultNumber);
        // Rows that have no storage cannot be read back, so they are skipped.
        if (spec.type != L'#' || spec.handler != 1) {
            EXPECT_EQ(StoredText(*engine, row), initial) << testing::PrintToString(name);
        }
    }
    // Lookup matches whole names only. An empty name, a prefix, an extra or a missing last letter,
    // and a leading '*' all miss.
    for (const wchar_t* miss : {L"", L"Opt", L"SendKeyDelayX", L"SendKeyDela", L"*SendKeyDelay", L"Win"})
        EXPECT_EQ(FindOption(miss), nullptr) << testing::PrintToString(std::wstring(miss));
}

// Traced cases: "d-7r-9, +4" gives the default -7, type 'r', the range -9 to 4, so signs and a
// space after the comma are accepted. "D'a b'S" takes a quoted default text that keeps its space.
// A bare letter such as "v" parses with every number at 0.
TEST(OptionSpecText, ParsesTheGrammarAndRejectsTheRest) {
    struct Case {
        const wchar_t* text;
        wchar_t type;
        int32_t defaultNumber, minimum, maximum, handler;
        const wchar_t* defaultText;
    } cases[] = {
        {L"d1r0,2", L'r', 1, 0, 2, 0, L""},        {L"d250m0", L'm', 250, 0, 0, 0, L""},
        {L"d124c", L'c', 124, 0, 0, 0, L""},       {L"d0#3", L'#', 0, 0, 0, 3, L""},
        {L"d-7r-9, +4", L'r', -7, -9, 4, 0, L""}, {L"D'a b'S", L'S', 0, 0, 0, 0, L"a b"},
        {L"v", L'v', 0, 0, 0, 0, L""},             {L"i", L'i', 0, 0, 0, 0, L""},
    };
    for (const Case& c : cases) {
        OptionSpec spec;
        ASSERT_TRUE(ParseOptionSpec(c.text, spec)) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(spec.type, c.type);
        EXPECT_EQ(spec.defaultNumber, c.defaultNumber);
        EXPECT_EQ(spec.minimum, c.minimum);
        EXPECT_EQ(spec.maximum, c.maximum);
        EXPECT_EQ(spec.handler, c.handler);
        EXPECT_EQ(spec.defaultText, c.defaultText);
    }
    // Rejected texts include "d" without a number and "d1" without a type letter. So are "d1m" and
    // "d1#" with no number after the letter, "d1r0" and "d1r0," with an incomplete range, "d0b1"
    // where 'b' takes no number, and either quote of the default text missing.
    for (const wchar_t* bad :
         {L"", L"d", L"d1", L"x", L"d1m", L"d1r0", L"d1r0,", L"d0b1", L"D'ab", L"Dab'S", L"d1#"}) {
        OptionSpec spec;
        EXPECT_FALSE(ParseOptionSpec(bad, spec)) << testing::PrintToString(std::wstring(bad));
    }
}

// Runs OPT as a call would (error and extended reset first); returns the result.
class OptTest : public testing::Test {
protected:
    // The error value is reset to 0 before each call, so Error() afterwards reflects only this
    // call. The result starts as Int32 1, and the handler's own return is kept in status_.
    Variant Opt(Variant name, const Variant* value = nullptr) {
        ArgumentList args;
        args.values.push_back(std::move(name));
        if (value) args.values.push_back(*value);
        Variant result = Variant::FromInt32(1);
        engine_->SetErrorValue(0, false);
        // The builtin is looked up by name on every call.
        status_ = BuiltinAt(FindBuiltin(L"OPT")).handler(*engine_, args, result);
        return result;
    }
    Variant Opt(const wchar_t* name) { return Opt(Variant::FromString(name)); }
    // The value is passed by the address of this parameter, which lives until the call returns.
    Variant Opt(const wchar_t* name, Variant value) { return Opt(Variant::FromString(name), &value); }
    std::wstring Text(const Variant& v) { return std::wstring(v.ToTextView()); }
    // Reads the current frame's error value, which OPT sets when it refuses a name or value.
    int32_t Error() { return engine_->Frame().errorValue; }

    // Each test gets a fresh engine, so every option starts at its default.
    std::unique_ptr<ScriptEngine> engine_ = std::make_unique<ScriptEngine>();
    int status_ = 0;
};

// The steps run in order and share the engine, so each result is the value the previous step left.
// For example, sendkeydelay starts at 5: setting 20 returns "5" and reads back "20", and then
// DEFAULT returns "20" and restores 5.
TEST_F(OptTest, ResultIsThePreviousValueAndRangesFallBackToTheDefault) {
    struct Step {
        const wchar_t* name;
        Variant value;
        const wchar_t* result;  // as text
        const wchar_t* after;   // the value read back
    } steps[] = {
        {L"sendkeydelay", Variant::FromInt32(20), L"5", L"20"},
        {L"SENDKEYDELAY", Variant::MakeDefaultKeyword(), L"20", L"5"},
        {L"WinWaitDelay", Variant::FromInt32(100), L"250", L"100"},
        {L"WinWaitDelay", Variant::FromInt32(-5), L"100", L"250"},   // below the minimum: the default
        {L"WinWaitDelay", Variant::FromInt32(0), L"250", L"0"},
        {L"CaretCoordMode", Variant::FromInt32(2), L"1", L"2"},
        {L"CaretCoordMode", Variant::FromInt32(3), L"2", L"1"},      // above the range: the default
        {L"WinTextMatchMode", Variant::FromInt32(0), L"1", L"1"},
        {L"GUIResizeMode", Variant::FromString(L"1023"), L"0", L"1023"},
        {L"SendCapsLockMode", Variant::FromInt32(0), L"1", L"0"},
        {L"SendCapsLockMode", Variant::FromInt32(-3), L"0", L"1"},   // any non-zero value is on
        {L"SendCapsLockMode", Variant::MakeDefaultKeyword(), L"1", L"1"},
        {L"GUIDataSeparatorChar", Variant::FromString(L"xyz"), L"|", L"x"},
        {L"GUIDataSeparatorChar", Variant::FromString(L""), L"x", L""},
        {L"GUIDataSeparatorChar", Variant::MakeDefaultKeyword(), L"", L"|"},
        {L"WinTitleMatchMode", Variant::FromInt32(-2), L"1", L"-2"},
        {L"WinTitleMatchMode", Variant::MakeDefaultKeyword(), L"-2", L"1"},
    };
    // The other steps show how values are taken. An out-of-range value falls back to the default,
    // as WinTextMatchMode 0 reads back 1. A String "1023" is taken as the number 1023. For a
    // character option, "xyz" keeps only its first character.
    for (Step& s : steps) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(s.name)));
        EXPECT_EQ(Text(Opt(s.name, s.value)), s.result);
        // Falling back to the default is not an error; the error value stays 0.
        EXPECT_EQ(Error(), 0);
        // Calling with no value only reads; the name alone returns the current value.
        EXPECT_EQ(Text(Opt(s.name)), s.after);
    }
    // The option table writes the engine's own fields where they exist.
    Opt(L"SetExitCode", Variant::FromInt32(1));
    // These two write the engine's own flags, which are read directly below.
    Opt(L"MustDeclareVars", Variant::FromInt32(1));
    EXPECT_TRUE(engine_->optSetExitCode);
    EXPECT_TRUE(engine_->optMustDeclareVars);
    // The 0 comes from the WinWaitDelay step above, which set it inside the range.
    EXPECT_EQ(engine_->options.winWaitDelayMs, 0);
    // A numeric option is read back as an Int32 Variant, not as text.
    EXPECT_EQ(Opt(L"MouseCoordMode").Type(), VariantType::Int32);
}

TEST_F(OptTest, UnknownNamesAndRefusedModesSetErrorOne) {
    // An unknown name gives "0" and error 1 instead of failing the call.
    EXPECT_EQ(Text(Opt(L"NoSuchOption", Variant::FromInt32(1))), L"0");
    EXPECT_EQ(Error(), 1);
    // A leading '*' is not stripped before the lookup.
    EXPECT_EQ(Text(Opt(L"*SendKeyDelay")), L"0");
    EXPECT_EQ(Error(), 1);
    EXPECT_EQ(Text(Opt(Variant::FromInt32(5))), L"0");  // the name must be a String
    EXPECT_EQ(Error(), 1);
    // Unlike range options, WinTitleMatchMode refuses these values outright. The value stays 1,
    // the result is still the previous value, and the error is 1; -2 is accepted in the test
    // above.
    for (int32_t refused : {5, -5, 0}) {
        EXPECT_EQ(Text(Opt(L"WinTitleMatchMode", Variant::FromInt32(refused))), L"1");
        EXPECT_EQ(Error(), 1);
        EXPECT_EQ(engine_->options.winTitleMatchMode, 1);
    }
    // Refusals are reported only through the error value; the handler's own return stays 0.
    EXPECT_EQ(status_, 0);
}

TEST_F(OptTest, TrayMenuModeSwitchesTheFourTrayFlags) {
    ScriptOptions& o = engine_->options;
    // The bits traced here and below: 1 turns the default items off, 2 turns auto-check off, 4
    // turns radio auto-check on and 8 makes a double click run the default.
    EXPECT_EQ(Text(Opt(L"TrayMenuMode", Variant::FromInt32(1 + 4))), L"0");
    EXPECT_FALSE(o.trayDefaultItems);
    EXPECT_TRUE(o.trayAutoCheck);
    EXPECT_FALSE(o.trayDoubleClickDefault);
    EXPECT_TRUE(o.trayRadioAutoCheck);
    EXPECT_EQ(Text(Opt(L"TrayMenuMode", Variant::MakeDefaultKeyword())), L"5");  // DEFAULT changes nothing
    EXPECT_EQ(o.trayMenuMode, 5);
    EXPECT_EQ(Text(Opt(L"TrayMenuMode", Variant::FromInt32(2 + 8 + 16))), L"5");
    EXPECT_TRUE(o.trayDefaultItems);
    EXPECT_FALSE(o.trayAutoCheck);
    EXPECT_TRUE(o.trayDoubleClickDefault);
    EXPECT_FALSE(o.trayRadioAutoCheck);
    // 2+8+16 = 26 reads back as 10, so bit 16 switches its flags but is not kept in the stored
    // value.
    EXPECT_EQ(Text(Opt(L"TrayMenuMode")), L"10");
}

TEST_F(OptTest, TrayIconHideGoesThroughTheTrayIconHook) {
    // The hook only records the requested state, so the test can see what OPT asked for.
    engine_->showTrayIcon = [](ScriptEngine& e, bool show) { e.trayIconShown = show; };
    engine_->trayIconShown = true;
    // Hiding calls the hook with show false; the result "0" is the previous hide state, since the
    // icon was shown.
    EXPECT_EQ(Text(Opt(L"TrayIconHide", Variant::FromInt32(1))), L"0");
    EXPECT_FALSE(engine_->trayIconShown);
    EXPECT_EQ(Text(Opt(L"TrayIconHide", Variant::MakeDefaultKeyword())), L"1");
    EXPECT_TRUE(engine_->trayIconShown);
    // Without tray icon support there is no icon: hiding it is harmless and reports it hidden.
    engine_->showTrayIcon = nullptr;
    // The previous value is derived from trayIconShown, so with no icon it reads as already
    // hidden.
    engine_->trayIconShown = false;
    EXPECT_EQ(Text(Opt(L"TrayIconHide", Variant::FromInt32(1))), L"1");
    EXPECT_EQ(status_, 0);
}

// --- String expansion ---------------------------------------------------------------------------------

class ExpandTest : public testing::Test {
protected:
    // KORVEX_TEST_REF holds a variable reference, so the test can show the environment value being
    // expanded in turn. The globals are created under upper-case names.
    void SetUp() override {
        SetEnvironmentVariableW(L"KORVEX_TEST_ENV", L"val");
        SetEnvironmentVariableW(L"KORVEX_TEST_REF", L"$v$");
        Global(L"V", Variant::FromString(L"hello"));
        Global(L"EMPTY", Variant::FromString(L""));
    }
    void TearDown() override {
        // A null value deletes the variables, so they do not stay in the process for later tests.
        SetEnvironmentVariableW(L"KORVEX_TEST_ENV", nullptr);
        SetEnvironmentVariableW(L"KORVEX_TEST_REF", nullptr);
    }
    void Global(const wchar_t* upperName, Variant value) {
        // The name is interned upper case; "$v$" and "$V$" both find it below, so references match
        // without case.
        engine_->variables.Create(LookupMode::Global, engine_->variables.names.Intern(upperName), 0, value);
    }
    std::wstring Expand(const wchar_t* text, ExpandSite site = ExpandSite::Literal) {
        KString k(text);
        // Expands in place; the KString holds the result afterwards.
        ExpandStringIfEnabled(*engine_, k, site);
        return k.str();
    }

    std::unique_ptr<ScriptEngine> engine_ = std::make_unique<ScriptEngine>();
};

TEST_F(ExpandTest, EnvironmentReferences) {
    EXPECT_EQ(Expand(L"a%KORVEX_TEST_ENV%b"), L"a%KORVEX_TEST_ENV%b");  // off by default
    // Only environment references are switched on here.
    engine_->optExpandEnvStrings = true;
    struct {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"a%KORVEX_TEST_ENV%b", L"avalb"},
        {L"%korvex_test_env%", L"val"},  // the system compares names without case
        {L"100%%", L"100%"},
        {L"%KORVEX_NO_SUCH%-%KORVEX_TEST_ENV%", L"%KORVEX_NO_SUCH%-val"},
        {L"50% off", L"50% off"},
        {L"%KORVEX_TEST_ENV%%", L"val%"},
        {L"$v$ @CRLF@", L"$v$ @CRLF@"},  // variable expansion is a separate option
    };
    // "%%" becomes one '%', and an unknown name is left as written together with its percent
    // signs. A lone '%' with no closing partner stays, including one right after a reference.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.text), c.expanded) << testing::PrintToString(std::wstring(c.text));
}

TEST_F(ExpandTest, VariableAndMacroReferences) {
    // Only variable and macro references are switched on here.
    engine_->optExpandVarStrings = true;
    struct {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"<$v$@CRLF@>", L"<hello\r\n>"},
        {L"$V$@tab@", L"hello\t"},
        {L"50$$", L"50$"},
        {L"a@@b", L"a@b"},
        {L"mail@example", L"mail@example"},
        {L"$nosuch$ and $v$", L"$nosuch$ and hello"},
        {L"@NOSUCHMACRO@$v$", L"@NOSUCHMACRO@hello"},
        {L"cost $5 and $v$", L"cost $5 and $v$"},  // "5 and " is no name; the later "$" has no partner
        {L"%KORVEX_TEST_ENV%", L"%KORVEX_TEST_ENV%"},
    };
    // "$$" and "@@" give one sign, and macro names match without case. Unknown variables and
    // macros stay as written, and a sign with no partner is left alone.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.text), c.expanded) << testing::PrintToString(std::wstring(c.text));

    // An expansion that empties a variable's text keeps the text there, but not in a literal.
    EXPECT_EQ(Expand(L"$EMPTY$", ExpandSite::VariableRead), L"$EMPTY$");
    EXPECT_EQ(Expand(L"$EMPTY$", ExpandSite::Literal), L"");
    // The environment goes first, so what it brings in is expanded too.
    engine_->optExpandEnvStrings = true;
    // The environment value "$v$" is then expanded as a variable, giving "hello".
    EXPECT_EQ(Expand(L"[%KORVEX_TEST_REF%]"), L"[hello]");
}

}  // namespace
