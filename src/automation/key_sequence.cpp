// automation/key_sequence.cpp: the key-sequence parser.
#include "automation/key_sequence.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

// Only ASCII a to z are folded. Any other character, including non-ASCII letters, comes back
// unchanged, so every comparison below ignores case for ASCII alone.
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - (L'a' - L'A')) : c; }

// Only text is folded, so upper must already be uppercase. For example, "Up" matches "UP", but
// "up" against "up" does not match.
bool EqualsNoCase(std::wstring_view text, std::wstring_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (UpperAscii(text[i]) != upper[i]) return false;
    return true;
}

// Gives 0 to 15 for a hexadecimal digit in either case and -1 for anything else, which ends the
// hexadecimal loop in ReadArgument.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    c = UpperAscii(c);
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// As wtol: optional blanks and sign, then decimal digits; saturates instead of wrapping.
int32_t DecimalValue(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Clamping after each digit keeps value * 10 inside int64 for the next one. Negating
        // happens afterwards, so "-99999999999" gives -2147483647, not INT32_MIN.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// The argument of a brace group: its mode, its count, and for ASC the digits to type.
struct GroupArgument {
    KeyMode mode = KeyMode::Send;
    int32_t count = 1;
    std::wstring digits;
};

GroupArgument ReadArgument(std::wstring_view argument) {
    GroupArgument a;
    // An empty argument keeps the defaults: Send once, with no digits.
    if (argument.empty()) return a;
    if (EqualsNoCase(argument, L"UP")) a.mode = KeyMode::Up;
    else if (EqualsNoCase(argument, L"DOWN")) a.mode = KeyMode::Down;
    else if (EqualsNoCase(argument, L"ON")) a.mode = KeyMode::On;
    else if (EqualsNoCase(argument, L"OFF")) a.mode = KeyMode::Off;
    // A mode word carries no count, so "{A DOWN}" keeps count 1 and empty digits.
    if (a.mode != KeyMode::Send) return a;
    if (argument.size() >= 2 && argument[0] == L'0' && UpperAscii(argument[1]) == L'X') {
        // Up to 8 hexadecimal digits; the argument becomes the count in decimal, keeping a leading "0".
        uint32_t value = 0;
        size_t i = 2;
        // The limit i < 10 stops after 8 digits past "0x". For example, "0x1F" gives 31, and
        // "0x123456789" reads only "12345678". A value above INT32_MAX turns negative in the cast
        // and then falls to count 1.
        for (; i < argument.size() && i < 10 && HexDigit(argument[i]) >= 0; ++i)
            value = value << 4 | uint32_t(HexDigit(argument[i]));
        a.count = static_cast<int32_t>(value);
        // For example, "0x0A" gives count 10 and digits "010", while "0x41" gives digits "65".
        if (argument.size() > 2 && argument[2] == L'0') a.digits = L"0";
        a.digits += std::to_wstring(a.count);
    } else {
        a.count = DecimalValue(argument);
        // The digits keep the whole argument text, not only its number. "{ASC 65x}" has count 65
        // and types "65x".
        a.digits = argument;
    }
    // Zero, negative and non-numeric arguments all mean one repetition.
    if (a.count < 1) a.count = 1;
    return a;
}

}  // namespace

void ParseKeySequence(std::wstring_view keys, bool raw, KeySequence& out) {
    out.actions.clear();
    out.digits.clear();
    // Every action starts from this template: a Send Character with no modifiers, count 1 and an
    // empty digits span, with the fields in KeyAction's declared order.
    KeyAction plain{KeyActionKind::Character, KeyMode::Send, 0, 0, KeySpecial::None, 0, 1, 0, 0};
    // In raw mode, modifier characters and braces are typed as they are, one action per character.
    if (raw) {
        for (wchar_t c : keys) {
            plain.character = c;
            out.actions.push_back(plain);
        }
        return;
    }
    // Modifier bits build up here until the next character or group takes them. They are reset at
    // each use, so "+ab" shifts only "a".
    uint8_t pending = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const wchar_t c = keys[i];
        switch (c) {
        case L'!': pending |= kPendingAlt; continue;
        case L'+': pending |= kPendingShift; continue;
        case L'^': pending |= kPendingCtrl; continue;
        case L'#': pending |= kPendingWin; continue;
        default: break;
        }
        KeyAction action = plain;
        action.modifiers = pending;
        pending = 0;
        // The first "}" after the "{" closes the group. So "{}}" is an empty group followed by a
        // plain "}".
        const size_t close = c == L'{' ? keys.find(L'}', i + 1) : std::wstring_view::npos;
        if (close == std::wstring_view::npos) {  // a character, or a "{" without its "}"
            action.character = c;
            out.actions.push_back(action);
            continue;
        }
        const std::wstring_view content = keys.substr(i + 1, close - i - 1);
        // Moving i to the "}" makes the loop resume after the group. An empty group still uses up
        // any pending modifiers.
        i = close;
        if (content.empty()) continue;
        std::wstring_view name = content;
        GroupArgument argument;
        // Only the first space splits the name from the argument. Any further leading blanks
        // before the argument are skipped.
        if (const size_t space = content.find(L' '); space != std::wstring_view::npos) {
            name = content.substr(0, space);
            size_t first = space + 1;
            while (first < content.size() && (content[first] == L' ' || content[first] == L'\t')) ++first;
            argument = ReadArgument(content.substr(first));
        }
        action.mode = argument.mode;
        action.count = argument.count;
        const KeyNameRow* row = FindKeyName(name);
        if (!row) {
            if (name.empty()) continue;  // "{ 3}": no name to take a character from
            // A name not found in the table types its first character: "{xyz 3}" sends "x" three
            // times. ON and OFF drop such a group.
            action.character = name[0];
            if (action.mode == KeyMode::On || action.mode == KeyMode::Off) continue;
        } else if (row->special == KeySpecial::None) {
            action.kind = KeyActionKind::TableKey;
            action.vk = row->vk;
        } else {
            action.kind = KeyActionKind::Special;
            action.vk = row->vk;
            action.special = row->special;
            if (row->special == KeySpecial::Asc) {
                // All ASC groups append to one shared digits string. Each action records its
                // offset and length, with the length capped at 64 characters.
                action.digitsFirst = static_cast<uint32_t>(out.digits.size());
                action.digitsLength = static_cast<uint32_t>(std::min<size_t>(argument.digits.size(), 64));
                out.digits.append(argument.digits, 0, action.digitsLength);
            }
        }
        out.actions.push_back(action);
    }
}
