// strings/string_functions.cpp: the general text built-ins: measuring, cutting, searching, comparing,
// replacing, splitting, trimming, case and class tests, character codes, and the conversions between
// text, binary data and arrays of codes. Positions count UTF-16 units; results are built in one buffer.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine/array_object.h"
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "strings/strings_internal.h"
#include "strings/text_convert.h"

Variant MakeTextArray(const std::vector<std::wstring_view>& items) {
    Variant array = Variant::MakeArray({int32_t(std::max<size_t>(items.size(), 1))});
    if (array.Type() != VariantType::Array) return array;
    ArrayObject& elements = array.Array();
    for (size_t i = 0; i < items.size(); ++i) elements.Write(int32_t(i)) = Variant::FromString(items[i]);
    return array;
}

namespace {

// --- Shared helpers -------------------------------------------------------------------------------------

int SetText(Variant& result, std::wstring_view text) {
    result = Variant::FromString(text);
    return kBuiltinDone;
}

int SetInt(Variant& result, int32_t value) {
    result.SetInt32(value);
    return kBuiltinDone;
}

int FailText(ScriptEngine& engine, Variant& result, int32_t error) {
    return BuiltinFail(engine, result, error, 0, Variant::FromString(KString()));
}

// Whitespace as the C library classes it, below 128: space, tab, line feed, vertical tab, form feed and
// carriage return.
bool IsWhite(wchar_t c) { return c == L' ' || (c >= 9 && c <= 13); }

// --- Case modes: the case-sense argument of STRINGINSTR and STRINGCOMPARE -----------------------------

enum class CaseMode { UserLocale = 0, Exact = 1, CLower = 2, EnglishLocale = 3 };

CaseMode CaseModeOf(int32_t value) {
    return value >= 0 && value <= 3 ? CaseMode(value) : CaseMode::UserLocale;
}

LCID LocaleOf(CaseMode mode) {
    return mode == CaseMode::EnglishLocale ? MAKELCID(1033, SORT_DEFAULT) : LOCALE_USER_DEFAULT;
}

// The text lower-cased for the case-insensitive search of a mode: per unit with the C library for
// mode 2, with the locale's mapping for modes 0 and 3. Searching the folded texts for equal runs is
// the locale-aware case-insensitive match, in one pass instead of one system comparison per position.
std::wstring FoldCase(std::wstring_view text, CaseMode mode) {
    std::wstring folded(text);
    if (folded.empty()) return folded;
    if (mode == CaseMode::CLower) {
        for (wchar_t& c : folded) c = wchar_t(towlower(c));
        return folded;
    }
    int length = int(text.size());
    int written = LCMapStringW(LocaleOf(mode), LCMAP_LOWERCASE, text.data(), length, folded.data(), length);
    if (written != length) {  // the mapping must keep positions; fall back to the per-unit mapping
        folded.assign(text);
        CharLowerBuffW(folded.data(), DWORD(folded.size()));
    }
    return folded;
}

// A text and a sought text, folded once when the mode ignores case.
class TextSearch {
public:
    TextSearch(std::wstring_view text, std::wstring_view sought, CaseMode mode) {
        if (mode == CaseMode::Exact) {
            text_ = text;
            sought_ = sought;
        } else {
            foldedText_ = FoldCase(text, mode);
            foldedSought_ = FoldCase(sought, mode);
            text_ = foldedText_;
            sought_ = foldedSought_;
        }
    }
    // First match starting at or after from that ends at or before limit; npos when there is none.
    size_t Find(size_t from, size_t limit) const {
        if (from > limit || limit > text_.size()) return std::wstring_view::npos;
        return text_.substr(0, limit).find(sought_, from);
    }
    // Last match starting at or before lastStart and at or after firstStart; npos when there is none.
    size_t FindBackward(size_t lastStart, size_t firstStart) const {
        size_t end = std::min(text_.size(), lastStart + sought_.size());
        size_t found = text_.substr(0, end).rfind(sought_);
        return found != std::wstring_view::npos && found >= firstStart ? found : std::wstring_view::npos;
    }

private:
    std::wstring foldedText_;
    std::wstring foldedSought_;
    std::wstring_view text_;
    std::wstring_view sought_;
};

// --- Measuring and cutting ------------------------------------------------------------------------------

// STRINGLEN(text)
int BiStringLen(ScriptEngine&, ArgumentList& args, Variant& result) {
    return SetInt(result, int32_t(args[0].ToTextView().size()));
}

// STRINGLEFT(text, n): the first n units; n < 0 gives ""
int BiStringLeft(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    int32_t n = ArgInt32(args, 1);
    return SetText(result, n <= 0 ? std::wstring_view() : text.substr(0, size_t(n)));
}

// STRINGRIGHT(text, n): the last n units
int BiStringRight(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    int32_t n = ArgInt32(args, 1);
    if (n <= 0) return SetText(result, {});
    size_t keep = std::min(size_t(n), text.size());
    return SetText(result, text.substr(text.size() - keep));
}

// The part of a run of length units that STRINGMID and BINARYMID take: start is 1-based; a start
// outside the run gives nothing; count omitted, negative or too large means to the end.
bool MidRange(size_t length, int32_t start, bool hasCount, int32_t count, size_t& from, size_t& take) {
    if (start < 1 || size_t(start) > length) return false;
    from = size_t(start) - 1;
    take = length - from;
    if (hasCount && count >= 0) take = std::min(take, size_t(count));
    return true;
}

// STRINGMID(text, start [, count])
int BiStringMid(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    size_t from = 0, take = 0;
    if (!MidRange(text.size(), ArgInt32(args, 1), args.Has(2), ArgOptInt32(args, 2, -1), from, take))
        return SetText(result, {});
    return SetText(result, text.substr(from, take));
}

// STRINGTRIMLEFT(text, n): without the first n units
int BiStringTrimLeft(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    size_t n = size_t(std::max(ArgInt32(args, 1), 0));
    return SetText(result, n >= text.size() ? std::wstring_view() : text.substr(n));
}

// STRINGTRIMRIGHT(text, n): without the last n units
int BiStringTrimRight(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    size_t n = size_t(std::max(ArgInt32(args, 1), 0));
    return SetText(result, n >= text.size() ? std::wstring_view() : text.substr(0, text.size() - n));
}

// --- Case, line ends and whitespace ---------------------------------------------------------------------

int CaseMapped(Variant& result, std::wstring_view text, bool upper) {
    std::wstring mapped(text);
    if (!mapped.empty()) {
        if (upper)
            CharUpperBuffW(mapped.data(), DWORD(mapped.size()));
        else
            CharLowerBuffW(mapped.data(), DWORD(mapped.size()));
    }
    return SetText(result, mapped);
}

// STRINGUPPER(text), STRINGLOWER(text): by the system's character-case mapping
int BiStringUpper(ScriptEngine&, ArgumentList& args, Variant& result) {
    return CaseMapped(result, args[0].ToTextView(), true);
}
int BiStringLower(ScriptEngine&, ArgumentList& args, Variant& result) {
    return CaseMapped(result, args[0].ToTextView(), false);
}

// STRINGADDCR(text): every line feed gets a carriage return before it, even one that already has one
int BiStringAddCr(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    std::wstring out;
    out.reserve(text.size() + size_t(std::count(text.begin(), text.end(), L'\n')));
    for (wchar_t c : text) {
        if (c == L'\n') out.push_back(L'\r');
        out.push_back(c);
    }
    return SetText(result, out);
}

// STRINGSTRIPCR(text): every carriage return removed
int BiStringStripCr(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring out(args[0].ToTextView());
    out.erase(std::remove(out.begin(), out.end(), L'\r'), out.end());
    return SetText(result, out);
}

// STRINGSTRIPWS(text, flags): exactly 8 removes all whitespace; otherwise 1 strips leading, 2 trailing,
// and 4 then shrinks every run of whitespace to its first unit.
int BiStringStripWs(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    int32_t flags = ArgInt32(args, 1);
    std::wstring out;
    if (flags == 8) {
        out.reserve(text.size());
        for (wchar_t c : text)
            if (!IsWhite(c)) out.push_back(c);
        return SetText(result, out);
    }
    size_t begin = 0, end = text.size();
    if (flags & 1)
        while (begin < end && IsWhite(text[begin])) ++begin;
    if (flags & 2)
        while (end > begin && IsWhite(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    if (!(flags & 4)) return SetText(result, text);
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(IsWhite(text[i]) && i > 0 && IsWhite(text[i - 1]))) out.push_back(text[i]);
    return SetText(result, out);
}

// --- Searching and comparing ----------------------------------------------------------------------------

// STRINGINSTR(text, sub [, mode [, occurrence [, start [, count]]]]): the 1-based position of the
// occurrence-th match, or 0. A negative occurrence counts matches from the right, stepping back one
// unit at a time from the last place where sub ends at start (or at the end of the text).
int BiStringInStr(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    std::wstring_view sub = args[1].ToTextView();
    CaseMode mode = CaseModeOf(ArgOptInt32(args, 2, 0));
    int32_t occurrence = ArgOptInt32(args, 3, 1);
    int32_t start = ArgOptInt32(args, 4, 1);
    bool hasCount = args.Has(5);
    int32_t count = ArgOptInt32(args, 5, 0);
    if (occurrence == 0 || start < 1 || (hasCount && count <= 0)) return BuiltinFail(engine, result, 1);
    if (sub.empty() || sub.size() > text.size()) return SetInt(result, 0);
    TextSearch search(text, sub, mode);
    const size_t length = sub.size();
    if (occurrence > 0) {
        size_t from = size_t(start) - 1;
        size_t limit = text.size();
        if (hasCount) limit = size_t(std::min<int64_t>(int64_t(from) + count, int64_t(text.size())));
        size_t found = std::wstring_view::npos;
        for (int32_t n = 0; n < occurrence; ++n) {
            found = search.Find(from, limit);
            if (found == std::wstring_view::npos) return SetInt(result, 0);
            from = found + length;
        }
        return SetInt(result, int32_t(found + 1));
    }
    // The end of the searched part: the given start when it lies inside the text, else the text's end.
    size_t end = args.Has(4) && size_t(start) <= text.size() ? size_t(start) : text.size();
    if (end < length) return SetInt(result, 0);
    size_t firstStart = hasCount && size_t(count) < end ? end - size_t(count) : 0;
    size_t lastStart = end - length;
    for (int64_t n = occurrence; n < 0; ++n) {
        size_t found = search.FindBackward(lastStart, firstStart);
        if (found == std::wstring_view::npos) return SetInt(result, 0);
        if (n == -1) return SetInt(result, int32_t(found + 1));
        if (found == 0) return SetInt(result, 0);
        lastStart = found - 1;
    }
    return SetInt(result, 0);
}

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Ordinal comparison of two texts, unit by unit after an optional mapping; a prefix is smaller.
int CompareUnits(std::wstring_view a, std::wstring_view b, bool lower) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t x = lower ? towlower(a[i]) : a[i];
        wint_t y = lower ? towlower(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// STRINGCOMPARE(a, b [, mode]): -1, 0 or 1
int BiStringCompare(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view a = args[0].ToTextView();
    std::wstring_view b = args[1].ToTextView();
    CaseMode mode = CaseModeOf(ArgOptInt32(args, 2, 0));
    if (mode == CaseMode::Exact || mode == CaseMode::CLower)
        return SetInt(result, CompareUnits(a, b, mode == CaseMode::CLower));
    int order =
        CompareStringW(LocaleOf(mode), NORM_IGNORECASE, a.data(), int(a.size()), b.data(), int(b.size()));
    return SetInt(result, order == 0 ? 0 : Sign(order - CSTR_EQUAL));
}

// STRINGREPLACE with a number: the units from position p on are overwritten by the replacement.
int ReplaceAtPosition(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    int64_t position = args[1].ToInt64();
    std::wstring_view replacement = args[2].ToTextView();
    // Compared as "position - 1 > length - replacement", which cannot overflow near the Int64 limit.
    if (position < 1 || int64_t(replacement.size()) > int64_t(text.size()) ||
        position - 1 > int64_t(text.size()) - int64_t(replacement.size()))
        return FailText(engine, result, 1);
    std::wstring out(text);
    out.replace(size_t(position) - 1, replacement.size(), replacement);
    return SetText(result, out);
}

// STRINGREPLACE(text, search or position, replacement [, occurrence [, case-sensitive]]): occurrence 0
// replaces every match, n > 0 the first n, -n the last n; matches are found left to right without
// overlapping. @extended is the number of replacements.
int BiStringReplace(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (args[1].IsNumber()) return ReplaceAtPosition(engine, args, result);
    std::wstring_view text = args[0].ToTextView();
    std::wstring_view sought = args[1].ToTextView();
    std::wstring_view replacement = args[2].ToTextView();
    if (sought.empty()) return FailText(engine, result, 1);
    int32_t occurrence = ArgOptInt32(args, 3, 0);
    CaseMode mode = args.Has(4) && ArgInt32(args, 4) != 0 ? CaseMode::Exact : CaseMode::UserLocale;

    TextSearch search(text, sought, mode);
    std::vector<size_t> matches;
    for (size_t from = 0;;) {
        if (occurrence > 0 && matches.size() == size_t(occurrence)) break;
        size_t found = search.Find(from, text.size());
        if (found == std::wstring_view::npos) break;
        matches.push_back(found);
        from = found + sought.size();
    }
    const size_t fromRight = occurrence < 0 ? size_t(-int64_t(occurrence)) : 0;
    const size_t first = fromRight > 0 && matches.size() > fromRight ? matches.size() - fromRight : 0;
    const size_t replaced = matches.size() - first;
    SetExtendedInfo(engine, int32_t(replaced));
    if (replaced == 0) {  // the text as it is, shared rather than copied
        result = Variant::FromString(args[0].ToText());
        return kBuiltinDone;
    }

    std::wstring out;
    int64_t growth = int64_t(replaced) * (int64_t(replacement.size()) - int64_t(sought.size()));
    const int64_t length = int64_t(text.size()) + growth;
    // A text holds at most 2^31 - 1 characters; a longer result cannot be made at all.
    if (length > int64_t(std::min<size_t>(out.max_size(), INT32_MAX))) AllocationFailure();
    out.reserve(size_t(length));
    size_t copied = 0;
    for (size_t i = first; i < matches.size(); ++i) {
        out.append(text.substr(copied, matches[i] - copied));
        out.append(replacement);
        copied = matches[i] + sought.size();
    }
    out.append(text.substr(copied));
    return SetText(result, out);
}

// STRINGSPLIT(text, delimiters [, flags]): flag 2 drops the count element; the rest of the flags is the
// mode: 0 splits at every unit of delimiters, 1 at the whole delimiters text. More pieces than an array
// can hold give 0 with @error 3.
int BiStringSplit(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    std::wstring_view delimiters = args[1].ToTextView();
    int32_t flags = ArgOptInt32(args, 2, 0);
    const bool withCount = (flags & 2) == 0;
    const int32_t mode = flags & ~2;
    const size_t maxPieces = size_t(ArrayObject::kMaxElements) - (withCount ? 1 : 0);
    int32_t error = 0;
    std::vector<std::wstring_view> pieces;
    if (delimiters.empty() && !text.empty()) {
        if (text.size() > maxPieces) return BuiltinFail(engine, result, 3);
        for (size_t i = 0; i < text.size(); ++i) pieces.push_back(text.substr(i, 1));
    } else if (mode != 0 && mode != 1) {
        error = 2;
    } else {
        const size_t step = mode == 1 ? delimiters.size() : 1;
        size_t pieceStart = 0;
        for (size_t at = 0; !delimiters.empty() && at < text.size();) {
            size_t found = mode == 1 ? text.find(delimiters, at) : text.find_first_of(delimiters, at);
            if (found == std::wstring_view::npos) break;
            // The last piece is still to come.
            if (pieces.size() + 1 >= maxPieces) return BuiltinFail(engine, result, 3);
            pieces.push_back(text.substr(pieceStart, found - pieceStart));
            at = pieceStart = found + step;
        }
        if (pieces.empty())
            error = 1;
        else
            pieces.push_back(text.substr(pieceStart));
    }
    if (error != 0) pieces.assign(1, text);
    if (withCount) pieces.insert(pieces.begin(), std::wstring_view());
    result = MakeTextArray(pieces);
    if (withCount && result.Type() == VariantType::Array)
        result.Array().Write(0) = Variant::FromInt32(int32_t(pieces.size() - 1));
    if (error != 0) engine.SetErrorValue(error, false);
    return kBuiltinDone;
}

// --- Character classes ----------------------------------------------------------------------------------

bool IsAlphaUnit(wchar_t c) { return IsCharAlphaW(c); }
bool IsAlnumUnit(wchar_t c) { return IsCharAlphaNumericW(c); }
bool IsUpperUnit(wchar_t c) { return IsCharUpperW(c); }
bool IsLowerUnit(wchar_t c) { return IsCharLowerW(c); }
bool IsDigitUnit(wchar_t c) { return iswdigit(c) != 0; }
bool IsXDigitUnit(wchar_t c) { return iswxdigit(c) != 0; }
bool IsAsciiUnit(wchar_t c) { return c < 128; }

// STRINGISALPHA and its kin: 1 when the text is not empty and every unit is in the class.
template <bool (*InClass)(wchar_t)>
int BiStringIsClass(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    return SetInt(result, !text.empty() && std::all_of(text.begin(), text.end(), InClass) ? 1 : 0);
}

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The length of an optional leading sign.
size_t SignLength(std::wstring_view text) {
    return !text.empty() && (text[0] == L'+' || text[0] == L'-') ? 1 : 0;
}

// STRINGISINT(text): a sign, then one or more decimal digits
int BiStringIsInt(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    std::wstring_view digits = text.substr(SignLength(text));
    return SetInt(result, !digits.empty() && std::all_of(digits.begin(), digits.end(), IsAsciiDigit) ? 1 : 0);
}

// STRINGISFLOAT(text): a sign, digits, one ".", digits, with at least one digit ('1.', '.5' qualify)
int BiStringIsFloat(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    std::wstring_view body = text.substr(SignLength(text));
    size_t point = body.find(L'.');
    if (point == std::wstring_view::npos || body.size() < 2) return SetInt(result, 0);
    std::wstring_view before = body.substr(0, point), after = body.substr(point + 1);
    bool digitsOnly = std::all_of(before.begin(), before.end(), IsAsciiDigit) &&
                      std::all_of(after.begin(), after.end(), IsAsciiDigit);
    return SetInt(result, digitsOnly ? 1 : 0);
}

// --- Character codes ------------------------------------------------------------------------------------

// CHRW(code): the one-unit text; 65536 and above fail; negative codes give their low 16 bits
int BiChrW(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t code = ArgInt32(args, 0);
    if (code >= 65536) return FailText(engine, result, 1);
    wchar_t unit = wchar_t(uint32_t(code) & 0xFFFF);
    return SetText(result, std::wstring_view(&unit, 1));
}

// CHR(code): 0 to 127 as CHRW, 128 to 255 the character of that byte in the ANSI code page
int BiChr(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t code = ArgInt32(args, 0);
    if (code >= 256) return FailText(engine, result, 1);
    if (code < 128) {
        wchar_t unit = wchar_t(uint32_t(code) & 0xFFFF);
        return SetText(result, std::wstring_view(&unit, 1));
    }
    char byte = char(code);
    return SetText(result, AnsiToWide(std::string_view(&byte, 1)));
}

// ASCW(text): the first code unit, 0 for ""
int BiAscW(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    return SetInt(result, text.empty() ? 0 : int32_t(text[0]));
}

// ASC(text): the first byte of the first character in the ANSI code page
int BiAsc(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    if (text.empty()) return SetInt(result, 0);
    bool pair = text.size() >= 2 && IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]);
    std::string bytes = WideToAnsi(text.substr(0, pair ? 2 : 1));
    return SetInt(result, bytes.empty() ? 0 : int32_t(uint8_t(bytes[0])));
}

// --- Binary data ----------------------------------------------------------------------------------------

enum class ByteEncoding { Ansi, Utf16Le, Utf16Be, Utf8 };

// Flags 2, 3 and 4 name the Unicode encodings; 1 and anything else the ANSI code page.
ByteEncoding ByteEncodingOf(int32_t flag) {
    switch (flag) {
    case 2: return ByteEncoding::Utf16Le;
    case 3: return ByteEncoding::Utf16Be;
    case 4: return ByteEncoding::Utf8;
    default: return ByteEncoding::Ansi;
    }
}

std::vector<uint8_t> BinaryOf(const Variant& value) {
    Variant copy = value;
    copy.ToBinary();
    return copy.BinaryBytes();
}

// STRINGTOBINARY(text [, flag])
int BiStringToBinary(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    ByteEncoding encoding = ByteEncodingOf(ArgOptInt32(args, 1, 1));
    std::vector<uint8_t> bytes;
    if (encoding == ByteEncoding::Utf16Le || encoding == ByteEncoding::Utf16Be) {
        bytes.reserve(text.size() * 2);
        const bool big = encoding == ByteEncoding::Utf16Be;
        for (wchar_t c : text) {
            uint8_t low = uint8_t(c & 0xFF), high = uint8_t(c >> 8);
            bytes.push_back(big ? high : low);
            bytes.push_back(big ? low : high);
        }
    } else {
        std::string narrow = encoding == ByteEncoding::Utf8 ? WideToUtf8(text) : WideToAnsi(text);
        bytes.assign(narrow.begin(), narrow.end());
    }
    result = Variant::FromBinary(std::move(bytes));
    return kBuiltinDone;
}

// BINARYTOSTRING(binary [, flag]): every byte is decoded, zeros included, so that no data is lost
int BiBinaryToString(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::vector<uint8_t> bytes = BinaryOf(args[0]);
    ByteEncoding encoding = ByteEncodingOf(ArgOptInt32(args, 1, 1));
    if (bytes.empty()) return FailText(engine, result, 1);
    const bool wide = encoding == ByteEncoding::Utf16Le || encoding == ByteEncoding::Utf16Be;
    if (wide && bytes.size() % 2 != 0) return FailText(engine, result, 2);
    std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (encoding == ByteEncoding::Ansi) return SetText(result, AnsiToWide(narrow));
    if (encoding == ByteEncoding::Utf8) return SetText(result, Utf8ToWide(narrow));
    std::wstring text(bytes.size() / 2, L'\0');
    const bool big = encoding == ByteEncoding::Utf16Be;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t first = bytes[2 * i], second = bytes[2 * i + 1];
        text[i] = big ? wchar_t(first << 8 | second) : wchar_t(second << 8 | first);
    }
    return SetText(result, text);
}

// BINARYLEN(value): the byte count of the value as binary data
int BiBinaryLen(ScriptEngine&, ArgumentList& args, Variant& result) {
    return SetInt(result, int32_t(BinaryOf(args[0]).size()));
}

// BINARYMID(binary, start [, count]): bytes with STRINGMID's bounds
int BiBinaryMid(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::vector<uint8_t> bytes = BinaryOf(args[0]);
    size_t from = 0, take = 0;
    if (!MidRange(bytes.size(), ArgInt32(args, 1), args.Has(2), ArgOptInt32(args, 2, -1), from, take))
        take = 0;
    result = Variant::FromBinary(std::span<const uint8_t>(bytes.data() + from, take));
    return kBuiltinDone;
}

// --- Arrays of codes ------------------------------------------------------------------------------------

Variant MakeCodeArray(const std::vector<int32_t>& codes) {
    Variant array = Variant::MakeArray({int32_t(codes.size())});
    if (array.Type() != VariantType::Array) return array;
    ArrayObject& elements = array.Array();
    for (size_t i = 0; i < codes.size(); ++i) elements.Write(int32_t(i)) = Variant::FromInt32(codes[i]);
    return array;
}

// STRINGTOASCIIARRAY(text [, start [, end [, encoding]]]): the codes of units start to end - 1
// (0-based); encoding 1 gives the ANSI bytes and 2 the UTF-8 bytes of that part instead.
int BiStringToAsciiArray(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring_view text = args[0].ToTextView();
    const int64_t length = int64_t(text.size());
    int64_t end = args.Has(2) ? ArgInt32(args, 2) : length;
    if (end < 0 || end > length) end = length;  // -1, as DEFAULT converts, also means the end
    int64_t start = std::max(ArgOptInt32(args, 1, 0), 0);
    if (start > end) start = 0;
    std::wstring_view part = text.substr(size_t(start), size_t(end - start));
    int32_t encoding = ArgOptInt32(args, 3, 0);
    std::vector<int32_t> codes;
    if (part.empty()) {
        codes.push_back(0);
    } else if (encoding == 1 || encoding == 2) {
        std::string bytes = encoding == 2 ? WideToUtf8(part) : WideToAnsi(part);
        for (char b : bytes) codes.push_back(uint8_t(b));
    } else {
        codes.assign(part.begin(), part.end());
    }
    result = MakeCodeArray(codes);
    return kBuiltinDone;
}

// STRINGFROMASCIIARRAY(array [, start [, end [, encoding]]]): elements start to end - 1 as code units,
// or with encoding 1 (ANSI) or 2 (UTF-8) as bytes decoded up to the first zero.
int BiStringFromAsciiArray(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (args[0].Type() != VariantType::Array || args[0].Array().DimensionCount() != 1)
        return FailText(engine, result, 1);
    ArrayObject& elements = args[0].Array();
    const int32_t size = elements.DimensionSize(0);
    int32_t end = ArgOptInt32(args, 2, -1);
    if (end < 0 || end > size) end = size;
    int32_t start = std::max(ArgOptInt32(args, 1, 0), 0);
    if (start > end) start = 0;
    int32_t encoding = ArgOptInt32(args, 3, 0);
    if (encoding == 1 || encoding == 2) {
        std::string bytes;
        for (int32_t i = start; i < end; ++i) {
            char b = char(elements.Read(i).ToInt32());
            if (b == 0) break;
            bytes.push_back(b);
        }
        return SetText(result, encoding == 2 ? Utf8ToWide(bytes) : AnsiToWide(bytes));
    }
    std::wstring text;
    text.reserve(size_t(end - start));
    for (int32_t i = start; i < end; ++i) text.push_back(wchar_t(elements.Read(i).ToInt32()));
    return SetText(result, text);
}

// --- HEX ------------------------------------------------------------------------------------------------

bool HasHexPrefix(std::wstring_view text) {
    return text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
}

std::wstring HexDigits(uint64_t value, int digits) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring out(size_t(digits), L'0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[size_t(i)] = kDigits[value & 0xF];
    return out;
}

// The 64 bits HEX prints for a value that is neither Binary nor Ptr, and the number of digits it gets
// when no length is given. The value is first read as NUMBER reads it: numbers stay, a text with "." or
// "e" becomes a Double, anything else an integer by INT's size rule.
uint64_t HexBits(const Variant& value, int& autoDigits) {
    Variant number;
    if (value.IsNumber()) {
        number = value;
    } else if (value.ToTextView().find_first_of(L".e") != std::wstring_view::npos) {
        number = Variant::FromDouble(value.ToDouble());
    } else {
        std::wstring_view text = value.ToTextView();
        IntegerSize size = IntegerSize::Auto;
        if (value.Type() == VariantType::String && HasHexPrefix(text))
            size = text.size() <= 10 ? IntegerSize::Bits32 : IntegerSize::Bits64;
        number = Variant::MakeInteger(value.ToInt64(), size);
    }
    if (number.Type() == VariantType::Double) {
        double d = number.RawDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        autoDigits = 16;
        return bits;
    }
    int64_t integer = number.ToInt64();
    bool fits32 = integer >= INT32_MIN && integer <= int64_t(UINT32_MAX);
    autoDigits = number.Type() == VariantType::Int64 || !fits32 ? 16 : 8;
    return uint64_t(integer);
}

// HEX(value [, length])
int BiHex(ScriptEngine&, ArgumentList& args, Variant& result) {
    const Variant& value = args[0];
    if (value.Type() == VariantType::Binary) {
        const std::vector<uint8_t>& bytes = value.BinaryBytes();
        std::wstring out;
        out.reserve(bytes.size() * 2);
        for (uint8_t b : bytes) out += HexDigits(b, 2);
        return SetText(result, out);
    }
    int autoDigits = 8;
    uint64_t bits = value.Type() == VariantType::Ptr ? uint64_t(value.RawPtr()) : HexBits(value, autoDigits);
    int digits = autoDigits;
    if (args.Has(1) && args[1].Type() != VariantType::Keyword) digits = std::clamp(ArgInt32(args, 1), 0, 16);
    return SetText(result, HexDigits(bits, digits));
}

}  // namespace

static const BuiltinRow kStringRows[] = {
    // name                         min  max handler
    {L"ASC",                      1,   1, BiAsc},
    {L"ASCW",                     1,   1, BiAscW},
    {L"BINARYLEN",                1,   1, BiBinaryLen},
    {L"BINARYMID",                2,   3, BiBinaryMid},
    {L"BINARYTOSTRING",           1,   2, BiBinaryToString},
    {L"CHR",                      1,   1, BiChr},
    {L"CHRW",                     1,   1, BiChrW},
    {L"HEX",                      1,   2, BiHex},
    {L"STRINGADDCR",              1,   1, BiStringAddCr},
    {L"STRINGCOMPARE",            2,   3, BiStringCompare},
    {L"STRINGFROMASCIIARRAY",     1,   4, BiStringFromAsciiArray},
    {L"STRINGINSTR",              2,   6, BiStringInStr},
    {L"STRINGISALNUM",            1,   1, BiStringIsClass<IsAlnumUnit>},
    {L"STRINGISALPHA",            1,   1, BiStringIsClass<IsAlphaUnit>},
    {L"STRINGISASCII",            1,   1, BiStringIsClass<IsAsciiUnit>},
    {L"STRINGISDIGIT",            1,   1, BiStringIsClass<IsDigitUnit>},
    {L"STRINGISFLOAT",            1,   1, BiStringIsFloat},
    {L"STRINGISINT",              1,   1, BiStringIsInt},
    {L"STRINGISLOWER",            1,   1, BiStringIsClass<IsLowerUnit>},
    {L"STRINGISSPACE",            1,   1, BiStringIsClass<IsWhite>},
    {L"STRINGISUPPER",            1,   1, BiStringIsClass<IsUpperUnit>},
    {L"STRINGISXDIGIT",           1,   1, BiStringIsClass<IsXDigitUnit>},
    {L"STRINGLEFT",               2,   2, BiStringLeft},
    {L"STRINGLEN",                1,   1, BiStringLen},
    {L"STRINGLOWER",              1,   1, BiStringLower},
    {L"STRINGMID",                2,   3, BiStringMid},
    {L"STRINGREPLACE",            3,   5, BiStringReplace},
    {L"STRINGRIGHT",              2,   2, BiStringRight},
    {L"STRINGSPLIT",              2,   3, BiStringSplit},
    {L"STRINGSTRIPCR",            1,   1, BiStringStripCr},
    {L"STRINGSTRIPWS",            2,   2, BiStringStripWs},
    {L"STRINGTOASCIIARRAY",       1,   4, BiStringToAsciiArray},
    {L"STRINGTOBINARY",           1,   2, BiStringToBinary},
    {L"STRINGTRIMLEFT",           2,   2, BiStringTrimLeft},
    {L"STRINGTRIMRIGHT",          2,   2, BiStringTrimRight},
    {L"STRINGUPPER",              1,   1, BiStringUpper},
};
std::span<const BuiltinRow> StringBuiltins() { return kStringRows; }
