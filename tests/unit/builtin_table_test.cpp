// tests/unit/builtin_table_test.cpp: the joined built-in table: its size, strict name order, sound
// rows, lookups that hit every row and miss everything else, and the number of rows per family.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "engine/builtins.h"

namespace {

// Walks every row by index and checks, in one pass, that the name is present, non-empty and made
// only of A-Z, 0-9 and underscore, that 0 <= minArgs <= maxArgs, that a handler is set, and that
// FindBuiltin maps the name back to its own index. Requiring each name to be strictly greater than
// the one before also rules out duplicate names, because an equal pair fails EXPECT_LT.
TEST(BuiltinTable, RowsAreSortedUniqueAndSound) {
    // The fixed count of 398 must agree with the total that RowsPerFamily adds up from the
    // per-family numbers, so adding or removing a built-in means changing both tests.
    ASSERT_EQ(BuiltinCount(), 398);
    for (int i = 0; i < BuiltinCount(); ++i) {
        const BuiltinRow& row = BuiltinAt(i);
        ASSERT_NE(row.name, nullptr) << "row " << i;
        std::wstring_view name(row.name);
        EXPECT_FALSE(name.empty()) << "row " << i;
        for (wchar_t c : name) {
            EXPECT_TRUE((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_')
                << "row " << i << " is not an upper-case name";
        }
        EXPECT_GE(row.minArgs, 0) << "row " << i;
        EXPECT_LE(row.minArgs, row.maxArgs) << "row " << i;
        EXPECT_NE(row.handler, nullptr) << "row " << i;
        if (i > 0) {
            // std::wstring_view compares code unit by code unit, so the order required is plain
            // ordinal order over the upper-case names. Digits therefore sort before letters, and
            // underscore (0x5F) sorts after Z (0x5A).
            EXPECT_LT(std::wstring_view(BuiltinAt(i - 1).name), name) << "row " << i;
        }
        // The lookup must return this exact index, not just some index with the same name.
        EXPECT_EQ(FindBuiltin(name), i);
    }
}

// The misses cover the empty name, names below the first row and above the last, lower-case and
// mixed-case spellings, names cut short or lengthened by one character or a trailing blank, a
// leading underscore, and keywords such as IF and ENDFUNC. Each of them must give -1.
TEST(BuiltinTable, LookupMissesEverythingElse) {
    const wchar_t* misses[] = {
        L"", L"A", L"AAAA", L"ZZZZZZZZZZZZZZZZZZZZ", L"sleep", L"Sleep", L"SLEE", L"SLEEPX", L"MSGBOX ",
        L"IF", L"ENDFUNC", L"STRINGLENX", L"WINWAITS", L"_STRINGLEN",
    };
    for (const wchar_t* name : misses) {
        EXPECT_EQ(FindBuiltin(name), -1) << testing::PrintToString(std::wstring(name));
    }
}

// A few rows whose argument ranges are unusual enough that a slip would go unnoticed elsewhere.
TEST(BuiltinTable, UnusualArgumentRanges) {
    // Each expected range is looked up by name, so the check keeps working if rows are inserted
    // and the indices shift.
    struct {
        const wchar_t* name;
        int minArgs;
        int maxArgs;
    } rows[] = {
        {L"CALL", 1, 255},          {L"DLLCALL", 3, 67},          {L"DLLCALLADDRESS", 2, 66},
        {L"STRINGFORMAT", 1, 33},   {L"BITAND", 2, 255},          {L"WINMENUSELECTITEM", 3, 9},
        {L"DUMMYSPEEDTEST", 0, 8},  {L"INPUTBOX", 2, 10},         {L"SPLASHTEXTON", 2, 10},
        {L"FILECREATESHORTCUT", 2, 9}, {L"KORVEXWINGETTITLE", 0, 0}, {L"ADLIBUNREGISTER", 0, 1},
    };
    for (const auto& r : rows) {
        int index = FindBuiltin(r.name);
        // ASSERT stops the check at the first unknown name, because BuiltinAt would otherwise be
        // called with -1.
        ASSERT_GE(index, 0) << testing::PrintToString(std::wstring(r.name));
        EXPECT_EQ(BuiltinAt(index).minArgs, r.minArgs) << testing::PrintToString(std::wstring(r.name));
        EXPECT_EQ(BuiltinAt(index).maxArgs, r.maxArgs) << testing::PrintToString(std::wstring(r.name));
    }
}

// Each expected family is found by a linear strcmp search over BuiltinFamilies(). Its row count
// must match, and every one of its rows must also be reachable through the joined lookup.
TEST(BuiltinTable, RowsPerFamily) {
    struct {
        const char* family;
        size_t rows;
    } expected[] = {
        {"host_builtins", 8},     {"file_install", 1},       {"type_builtins", 18},
        {"variable_builtins", 1}, {"call_builtins", 1},      {"error_builtins", 2},
        {"options", 2},           {"dynamic_eval", 4},       {"window_functions", 28},
        {"control_functions", 17}, {"key_send", 2},          {"mouse", 8},
        {"hotkeys", 1},           {"dll_struct", 6},         {"dll_call", 7},
        {"com_object", 6},        {"gui_windows", 14},       {"gui_create", 30},
        {"gui_events", 8},        {"gui_data", 11},          {"tray", 16},
        {"gui_looks", 8},         {"file_handles", 10},      {"file_ops", 20},
        {"dir_ops", 5},           {"drive_ops", 12},         {"ini_registry", 12},     {"processes", 22},         {"string_functions", 36},
        {"regex", 2},             {"string_format", 1},      {"sockets", 17},
        {"downloads", 8},         {"message_box", 2},        {"pixels", 3},
        {"maths", 22},            {"feedback_windows", 8},   {"sound_clip_env", 12},
        {"file_dialogs", 5},      {"plugins", 2},
    };
    std::span<const BuiltinFamily> families = BuiltinFamilies();
    // Equal sizes together with every expected name being found means no family is left out of the
    // expected list.
    ASSERT_EQ(families.size(), std::size(expected));
    size_t total = 0;
    for (const auto& e : expected) {
        const BuiltinFamily* found = nullptr;
        for (const BuiltinFamily& f : families) {
            if (std::strcmp(f.name, e.family) == 0) found = &f;
        }
        ASSERT_NE(found, nullptr) << e.family;
        EXPECT_EQ(found->rows().size(), e.rows) << e.family;
        for (const BuiltinRow& row : found->rows()) EXPECT_GE(FindBuiltin(row.name), 0) << e.family;
        total += e.rows;
    }
    // The per-family counts must add up to the 398 rows of the joined table checked in the first
    // test.
    EXPECT_EQ(total, 398u);
}

}  // namespace
