// tests/unit/key_sequence_test.cpp: the key-sequence parser (modifier characters, brace groups, counts,
// UP/DOWN/ON/OFF, ASC digits, raw mode), the key-name table and the single-key parser.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "automation/key_names.h"
#include "automation/key_sequence.h"

namespace {

// One action as a short text, so that a whole sequence compares as one string:
//   c:X  a character      k:HH a table key (hex)      s:NAME a special row
// followed by the mode when not Send (/down /up /on /off), the count when not 1 (*N) and the pending
// modifiers (+ shift, > right shift, ^ ctrl, ! alt, # win).
std::wstring Describe(const KeySequence& sequence) {
    std::wstring text;
    for (const KeyAction& a : sequence.actions) {
        if (!text.empty()) text += L' ';
        for (auto [bit, mark] : {std::pair{kPendingShift, L'+'}, {kPendingRShift, L'>'}, {kPendingCtrl, L'^'},
                                 {kPendingAlt, L'!'}, {kPendingWin, L'#'}})
            if (a.modifiers & bit) text += mark;
        wchar_t hex[8];
        switch (a.kind) {
        case KeyActionKind::Character: text += L"c:"; text += a.character; break;
        case KeyActionKind::TableKey: swprintf(hex, 8, L"k:%02X", a.vk); text += hex; break;
        case KeyActionKind::Special:
            for (const KeyNameRow& row : KeyNameTable())
                if (row.special == a.special) {
                    text += L"s:";
                    text += row.name;
                    break;
                }
            if (a.special == KeySpecial::Asc) {
                text += L'[';
                text += sequence.digits.substr(a.digitsFirst, a.digitsLength);
                text += L']';
            }
            break;
        }
        static const wchar_t* const kModes[] = {L"", L"/down", L"/up", L"/on", L"/off"};
        text += kModes[int(a.mode)];
        if (a.count != 1) text += L"*" + std::to_wstring(a.count);
    }
    return text;
}

std::wstring Parse(std::wstring_view keys, bool raw = false) {
    KeySequence sequence;
    ParseKeySequence(keys, raw, sequence);
    return Describe(sequence);
}

TEST(KeySequence, ReadsCharactersModifiersAndGroups) {
    const struct {
        const wchar_t* keys;
        const wchar_t* actions;
    } cases[] = {
        {L"ab", L"c:a c:b"},
        {L"^a b", L"^c:a c:  c:b"},
        {L"+!^#x", L"+^!#c:x"},
        {L"^{HOME}a", L"^k:24 c:a"},         // a modifier holds for the next key only
        {L"x^", L"c:x"},                      // a modifier at the end sends nothing
        {L"{a 3}", L"c:a*3"},
        {L"{Enter 0}{TAB -4}", L"k:0D k:09"},  // a count below 1 presses once
        {L"{left 0x10}", L"k:25*16"},
        {L"{SPACE 0x}", L"k:20"},
        {L"{f12 2x}", L"k:7B*2"},             // as wtol: digits up to the first other character
        {L"{}", L""},
        {L"{}}", L"c:}"},
        {L"{{}", L"c:{"},
        {L"a{", L"c:a c:{"},                  // an unterminated brace is typed
        {L"{b", L"c:{ c:b"},
        {L"{nosuchkey}", L"c:n"},             // unknown names give their first character
        {L"{xyz 2}", L"c:x*2"},
        {L"{a down}{A UP}", L"c:a/down c:A/up"},
        {L"{a on}z", L"c:z"},                 // ON and OFF do nothing to a character
        {L"{CapsLock on}{numlock OFF}", L"k:14/on k:90/off"},
        {L"{SHIFTDOWN}a{shiftup}", L"s:SHIFTDOWN c:a s:SHIFTUP"},
        {L"{LShift down}{RSHIFT}{alt up}", L"s:LSHIFT/down s:RSHIFT s:ALT/up"},
        {L"{NUMPADENTER 5}", L"s:NUMPADENTER*5"},
        {L"{Browser_Favorties}", L"k:AB"},
        {L"{MOUSE_MBUTTON}", L"s:MOUSE_MBUTTON"},
        {L"{ASC 065}", L"s:ASC[065]*65"},
        {L"{ASC 0x41}", L"s:ASC[65]*65"},
        {L"{ASC 0x041}", L"s:ASC[065]*65"},
        {L"{ASC   20013}", L"s:ASC[20013]*20013"},
        {L"{ASC}", L"s:ASC[]"},
        {L"{ 3}x", L"c:x"},
        {L"!{F4}{Tab\t2}", L"!k:73 c:T"},  // only a space starts the argument
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.keys), c.actions) << c.keys;
}

TEST(KeySequence, RawSendsEveryCharacter) {
    EXPECT_EQ(Parse(L"^{a}+", true), L"c:^ c:{ c:a c:} c:+");
}

TEST(KeySequence, HexCountsKeepEightDigits) {
    KeySequence sequence;
    ParseKeySequence(L"{a 0x7FFFFFFF1}", false, sequence);  // the ninth digit is not read
    ASSERT_EQ(sequence.actions.size(), 1u);
    EXPECT_EQ(sequence.actions[0].count, 0x7FFFFFFF);
    ParseKeySequence(L"{a 0xFFFFFFFF}{b 99999999999}", false, sequence);
    EXPECT_EQ(sequence.actions[0].count, 1);  // negative as a signed count
    EXPECT_EQ(sequence.actions[1].count, 2147483647);
}

TEST(KeyNames, TableHasEveryRowOnce) {
    const auto table = KeyNameTable();
    EXPECT_EQ(table.size(), 98u);
    for (const KeyNameRow& row : table) {
        EXPECT_EQ(FindKeyName(row.name), &row) << row.name;
        std::wstring lower(row.name);
        for (wchar_t& c : lower) c = wchar_t(towlower(c));
        EXPECT_EQ(FindKeyName(lower), &row) << row.name;
    }
    EXPECT_EQ(FindKeyName(L"ENTE"), nullptr);
    EXPECT_EQ(FindKeyName(L"ENTERX"), nullptr);
    EXPECT_EQ(FindKeyName(L""), nullptr);
}

TEST(KeyNames, ExtendedKeys) {
    for (int vk : {VK_PRIOR, VK_DOWN, VK_INSERT, VK_DELETE, VK_LWIN, VK_APPS, VK_SLEEP, VK_DIVIDE,
                   VK_RCONTROL, VK_RMENU, VK_LAUNCH_APP2})
        EXPECT_TRUE(IsExtendedKey(uint8_t(vk))) << vk;
    for (int vk : {VK_RETURN, VK_SPACE, VK_NUMPAD0, VK_MULTIPLY, VK_LCONTROL, VK_LMENU, VK_SHIFT, 0xB8})
        EXPECT_FALSE(IsExtendedKey(uint8_t(vk))) << vk;
}

// The US layout of the test machine decides the characters' keys.
TEST(SingleKey, ReadsModifiersAndOneKey) {
    const struct {
        const wchar_t* text;
        bool ok;
        int vk;
        const wchar_t* flags;  // s c a w
    } cases[] = {
        {L"a", true, 'A', L""},
        {L"A", true, 'A', L"s"},
        {L"^!a", true, 'A', L"ca"},
        {L"#+{F9}", true, VK_F9, L"sw"},
        {L"^{pause}", true, VK_PAUSE, L"c"},
        {L"{Home}x", true, VK_HOME, L""},  // what follows the key is ignored
        {L"{nosuch}", true, 'N', L""},
        {L"?", true, VK_OEM_2, L"s"},
        {L"", false, 0, L""},
        {L"^+", false, 0, L""},
        {L"{F1", false, 0, L""},
        {L"{}", false, 0, L""},
        {L"{SHIFTDOWN}", false, 0, L""},
        {L"{ASC 65}", true, 'A', L"s"},  // "ASC 65" is no name: its first character
        {L"\x4E2D", false, -1, L""},  // a character without a key
    };
    for (const auto& c : cases) {
        SingleKey key;
        EXPECT_EQ(ParseSingleKey(c.text, key), c.ok) << c.text;
        if (c.ok || c.vk == -1) {
            EXPECT_EQ(key.vk, c.vk) << c.text;
        }
        if (!c.ok) continue;
        std::wstring flags;
        if (key.shift) flags += L's';
        if (key.ctrl) flags += L'c';
        if (key.alt) flags += L'a';
        if (key.win) flags += L'w';
        EXPECT_EQ(flags, c.flags) << c.text;
    }
}

}  // namespace
