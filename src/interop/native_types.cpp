// interop/native_types.cpp: the structure definition parser with its layout rules, and the native type
// and return-type tables shared by calls and callbacks.
#include "interop/native_types.h"

#include <windows.h>

#include <cwctype>

namespace {

// One row of the structure table: the item size in bytes and its StructTypeFlag bits. The size of
// struct is never used for layout, because ParseLevel sends nested rows to ParseNested before
// AddElement could read it.
struct StructTypeRow {
    const wchar_t* word;
    int32_t size;
    uint32_t flags;
};

// Matched exactly against the lower-cased definition.
const StructTypeRow kStructTypes[] = {
    {L"align", 0, kStructAlign},
    {L"struct", 1, kStructNested},
    {L"endstruct", 0, kStructNested},
    {L"byte", 1, kStructByte | kStructUnsigned},
    {L"ubyte", 1, kStructByte | kStructUnsigned},
    {L"boolean", 1, kStructByte | kStructUnsigned},
    {L"char", 1, kStructChar},
    {L"wchar", 2, kStructWChar},
    {L"short", 2, 0},
    {L"ushort", 2, kStructUnsigned},
    {L"dword", 4, kStructUnsigned},
    {L"word", 2, kStructUnsigned},
    {L"long", 4, 0},
    {L"ulong", 4, kStructUnsigned},
    {L"int", 4, 0},
    {L"bool", 4, 0},
    {L"uint", 4, kStructUnsigned},
    {L"int64", 8, 0},
    {L"uint64", 8, kStructUnsigned},
    {L"ptr", 4, kStructPointer},
    {L"hwnd", 4, kStructPointer},
    {L"handle", 4, kStructPointer},
    {L"float", 4, kStructFloat},
    {L"double", 8, kStructFloat},
    {L"int_ptr", 4, 0},
    {L"uint_ptr", 4, kStructUnsigned},
    {L"long_ptr", 4, 0},
    {L"ulong_ptr", 4, kStructUnsigned},
    {L"dword_ptr", 4, kStructUnsigned},
    {L"lresult", 4, 0},
    {L"lparam", 4, 0},
    {L"wparam", 4, kStructUnsigned},
};

// Linear search by exact match, so it depends on ParseStructDefinition having lowered the whole
// definition first. An empty word, as at a definition that starts with ";" or "[", matches no row
// and gives null.
const StructTypeRow* FindStructType(std::wstring_view word) {
    for (const StructTypeRow& row : kStructTypes)
        if (word == row.word) return &row;
    return nullptr;
}

bool IsWordChar(wchar_t c) { return c == L'_' || std::iswalnum(c); }

// The padding that brings offset o to the alignment of an item of size s under packing p.
int64_t Pad(int64_t o, int64_t s, int64_t p) {
    if (s <= 0) return 0;
    // The alignment is the smaller of item size and packing. Example: o 5, s 8, p 4 gives
    // alignment 4; 5 % 4 is 1, so the padding is 3 and the item starts at 8.
    int64_t a = s < p ? s : p;
    return o % a ? a - o % a : 0;
}

// The largest value the int32_t offsets and size can hold; offsets are computed in int64_t and
// checked against this before they are narrowed.
constexpr int64_t kMaxStructSize = 0x7FFFFFFF;

// Parses the lowered text over pos_: Run starts ParseLevel for the top level, and ParseLevel hands
// each item to SetPacking, ParseNested or AddElement, which append to layout_.elements. pos_ and
// packing_ are shared by all levels.
class DefinitionParser {
public:
    DefinitionParser(std::wstring_view text, DllStructLayout& layout) : text_(text), layout_(layout) {}

    // An endstruct at the top level stops the parse, and whatever text follows it is never read.
    int Run() {
        int64_t offset = 0, largest = -1;
        bool endedByKeyword = false;
        if (int error = ParseLevel(offset, largest, endedByKeyword)) return error;
        // largest stays -1 when no element was added, so a definition holding only align gives
        // size 0. Example: "int b;byte a" ends at 5, and padding to 4 gives size 8.
        if (largest > 0) offset += Pad(offset, largest, packing_);
        // Checked after the padding, which can push a total past the limit even when every element
        // ended within it.
        if (offset > kMaxStructSize) return 2;
        layout_.size = int32_t(offset);
        return 0;
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t')) ++pos_;
    }
    // The run of word characters at pos_. It may be empty, and then nothing is consumed.
    std::wstring_view ReadWord() {
        size_t start = pos_;
        while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }
    bool AtEnd() const { return pos_ >= text_.size(); }

    // One item: type word, optional name, optional [n], then ";" or the end. count is 0 without [n].
    int ReadItem(std::wstring_view& word, std::wstring_view& name, int64_t& count) {
        word = ReadWord();
        SkipBlanks();
        name = {};
        // For align, the name slot carries the packing digits: "align 4" gives name "4".
        if (!AtEnd() && text_[pos_] != L'[') name = ReadWord();
        SkipBlanks();
        count = 0;
        if (!AtEnd() && text_[pos_] == L'[') {
            ++pos_;
            // The check inside the loop stops an overlong digit run after a few digits, before
            // int64_t could overflow.
            while (!AtEnd() && text_[pos_] >= L'0' && text_[pos_] <= L'9') {
                count = count * 10 + (text_[pos_++] - L'0');
                if (count > kMaxStructSize) return 2;  // no item count this large can fit
            }
            // "[0]", "[]", a non-digit or a missing "]" is error 2.
            if (count <= 0 || AtEnd() || text_[pos_] != L']') return 2;
            ++pos_;
            SkipBlanks();
        }
        // Anything other than ";" or the end after an item is error 1: "int a b" stops at "b", and
        // a newline is rejected the same way.
        if (!AtEnd()) {
            if (text_[pos_] != L';') return 1;
            ++pos_;
        }
        return 0;
    }

    int SetPacking(std::wstring_view value) {
        int64_t n = 0;
        // The loop stops once n reaches 100, so "align 128" reads 128 and "align 1600" stops at
        // 160; both are then rejected.
        for (size_t i = 0; i < value.size() && value[i] >= L'0' && value[i] <= L'9' && n < 100; ++i)
            n = n * 10 + (value[i] - L'0');
        // A bare align, or one whose value does not start with a digit, restores the default
        // packing of 8.
        if (n == 0) n = 8;
        if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) return 2;
        packing_ = int32_t(n);
        return 0;
    }

    // Lays out one level: the whole definition, or a nested struct...endstruct with its own running offset
    // from 0. Its members are moved to their place by the caller once the level's alignment is known.
    int ParseLevel(int64_t& offset, int64_t& largest, bool& endedByKeyword) {
        // The loop ends at the end of the text or at endstruct; both return 0, and the caller
        // tells them apart by endedByKeyword. An align changes packing_ for every item after it,
        // including items after the level ends.
        while (true) {
            SkipBlanks();
            if (AtEnd()) return 0;
            std::wstring_view word, name;
            int64_t count;
            if (int error = ReadItem(word, name, count)) return error;
            const StructTypeRow* row = FindStructType(word);
            if (!row) return 2;
            if (row->flags & kStructAlign) {
                if (int error = SetPacking(name)) return error;
            } else if (word == L"endstruct") {
                endedByKeyword = true;
                return 0;
            } else if (row->flags & kStructNested) {
                if (int error = ParseNested(offset, largest)) return error;
            } else {
                if (int error = AddElement(*row, name, count, offset, largest)) return error;
            }
        }
    }

    // Example: "byte a;struct;byte b;int c;endstruct" lays out b at 0 and c at 4 inside the level.
    // The start is 1 padded to 4, so b moves to 4 and c to 8, and the outer offset becomes 12.
    int ParseNested(int64_t& offset, int64_t& largest) {
        size_t first = layout_.elements.size();
        int64_t innerOffset = 0, innerLargest = 0;
        bool ended = false;  // by endstruct, or by the end of the text, which then ends every level
        // ended is not looked at, so a struct with no endstruct is laid out up to the end of the
        // text.
        if (int error = ParseLevel(innerOffset, innerLargest, ended)) return error;
        // The widest item at any depth raises the outer alignment, and Run pads the total by it.
        if (innerLargest > largest) largest = innerLargest;
        // An empty level, such as "struct;endstruct", adds no bytes and no padding.
        if (layout_.elements.size() == first) return 0;
        int64_t start = offset + Pad(offset, innerLargest, packing_);
        // The last appended element ends furthest, because offsets only grow. Its endOffset is
        // still relative to 0, so this check bounds the whole shifted level before the int32_t
        // casts.
        if (start + layout_.elements.back().endOffset > kMaxStructSize) return 2;
        for (size_t i = first; i < layout_.elements.size(); ++i) {
            layout_.elements[i].offset += int32_t(start);
            layout_.elements[i].endOffset += int32_t(start);
        }
        // Continues from the level's end, padded to the level's alignment, so later members stay
        // out of its tail padding.
        offset = layout_.elements.back().endOffset;
        offset += Pad(offset, innerLargest, packing_);
        return 0;
    }

    int AddElement(const StructTypeRow& row, std::wstring_view name, int64_t count, int64_t& offset,
                   int64_t& largest) {
        uint32_t flags = row.flags;
        // Only char, byte and wchar written with [n] get the whole-array flag: "char s[10]" has
        // it, "char c" and "int a[4]" do not.
        if (count > 0 && (flags & (kStructChar | kStructByte | kStructWChar))) flags |= kStructWholeArray;
        if (count == 0) count = 1;
        offset += Pad(offset, row.size, packing_);
        // Example under packing 8: in "short a;double b[2]", b is padded from 2 to 8 and ends at 8
        // + 2 × 8 = 24.
        int64_t end = offset + count * row.size;
        if (end > kMaxStructSize) return 2;
        DllStructElement element;
        element.offset = int32_t(offset);
        element.typeSize = row.size;
        element.flags = flags;
        element.endOffset = int32_t(end);
        element.name.assign(name);
        layout_.elements.push_back(std::move(element));
        offset = end;
        // Tracks the item size, not the element size, so "char s[10]" counts as 1.
        if (row.size > largest) largest = row.size;
        return 0;
    }

    std::wstring_view text_;
    DllStructLayout& layout_;
    size_t pos_ = 0;
    int32_t packing_ = 8;  // shared by every level and in force until the next align
};

std::wstring Lowered(std::wstring_view text) {
    std::wstring lower(text);
    // CharLowerBuffW lowers in place, taking its length in characters; an empty string is skipped.
    if (!lower.empty()) CharLowerBuffW(lower.data(), DWORD(lower.size()));
    return lower;
}

struct NativeTypeRow {
    const wchar_t* name;
    NativeKind kind;
};

// Aliases share a kind: long and bool behave as int, and hwnd and handle as ptr. str, wstr and
// idispatch exist only here, while char, wchar and align exist only in the structure table.
const NativeTypeRow kNativeTypes[] = {
    {L"byte", NativeKind::Byte},       {L"ubyte", NativeKind::Byte},       {L"boolean", NativeKind::Byte},
    {L"short", NativeKind::Short},     {L"ushort", NativeKind::UShort},    {L"word", NativeKind::UShort},
    {L"int", NativeKind::Int},         {L"bool", NativeKind::Int},         {L"long", NativeKind::Int},
    {L"uint", NativeKind::UInt},       {L"ulong", NativeKind::UInt},       {L"dword", NativeKind::UInt},
    {L"str", NativeKind::Str},         {L"wstr", NativeKind::WStr},        {L"ptr", NativeKind::Ptr},
    {L"hwnd", NativeKind::Ptr},        {L"handle", NativeKind::Ptr},       {L"float", NativeKind::Float},
    {L"double", NativeKind::Double},   {L"lresult", NativeKind::IntPtr},   {L"lparam", NativeKind::IntPtr},
    {L"int_ptr", NativeKind::IntPtr},  {L"long_ptr", NativeKind::IntPtr},  {L"wparam", NativeKind::UIntPtr},
    {L"uint_ptr", NativeKind::UIntPtr}, {L"ulong_ptr", NativeKind::UIntPtr},
    {L"dword_ptr", NativeKind::UIntPtr}, {L"int64", NativeKind::Int64},    {L"uint64", NativeKind::UInt64},
    {L"idispatch", NativeKind::Dispatch}, {L"struct", NativeKind::Struct},
};

// name is lower-cased already.
bool LookUpNativeType(std::wstring_view name, NativeType& type) {
    // Reset first, so a failed lookup leaves kind None and slotSize 0.
    type = NativeType{};
    // Only one trailing "*" is removed, so "int**" finds no row.
    if (!name.empty() && name.back() == L'*') {
        type.byRef = true;
        name.remove_suffix(1);
    }
    for (const NativeTypeRow& row : kNativeTypes) {
        if (name != row.name) continue;
        type.kind = row.kind;
        bool wide = row.kind == NativeKind::Double || row.kind == NativeKind::Int64 ||
                    row.kind == NativeKind::UInt64;
        // By value, double, int64 and uint64 take two stack words, while a by-reference slot
        // pushes one 4-byte address: "double" gives 8 and "double*" gives 4.
        type.slotSize = wide && !type.byRef ? 8 : 4;
        return true;
    }
    return false;
}

}  // namespace

// The layout is reset on entry and again on any error, so a caller never sees a partial element
// list.
int ParseStructDefinition(std::wstring_view definition, DllStructLayout& layout) {
    layout = DllStructLayout{};
    if (definition.empty()) return 1;
    std::wstring lower = Lowered(definition);
    DefinitionParser parser(lower, layout);
    int error = parser.Run();
    if (error) layout = DllStructLayout{};
    return error;
}

bool ParseNativeType(std::wstring_view text, NativeType& type) {
    size_t semicolon = text.find(L';');
    // "int;ptr" looks up only "int".
    if (semicolon != std::wstring_view::npos) text = text.substr(0, semicolon);
    return LookUpNativeType(Lowered(text), type);
}

bool ParseReturnType(std::wstring_view text, NativeType& type, CallConvention& convention) {
    std::wstring lower = Lowered(text);
    std::wstring_view name = lower;
    convention = CallConvention::Stdcall;
    // ":cdecl" on its own has no separator, so its whole text goes to the lookup and fails.
    size_t colon = lower.find(L':', 1);  // a ":" in the first position is not a separator
    if (colon != std::wstring::npos) {
        // Everything after the first colon must be one convention word, so "int:cdecl:x" is
        // rejected.
        std::wstring_view word = name.substr(colon + 1);
        if (word == L"cdecl") convention = CallConvention::Cdecl;
        else if (word != L"winapi" && word != L"stdcall") return false;
        name = name.substr(0, colon);
    }
    // "none" is accepted only here; it gives kind None with slotSize 0.
    if (name == L"none") {
        type = NativeType{};
        return true;
    }
    return LookUpNativeType(name, type);
}

std::vector<std::wstring> SplitTypeList(std::wstring_view list) {
    std::wstring lower = Lowered(list);
    size_t count = 0;
    for (wchar_t c : lower) count += c == L';';
    // Examples: "int;ptr" and "int;ptr;" both give 2 items, "" and a single character such as "x"
    // give none, and ";" gives one empty item.
    if (lower.size() > 1 && lower.back() != L';') ++count;
    std::vector<std::wstring> items;
    size_t start = 0;
    // Each item runs to the next ";" or to the end; ";;" yields an empty item, which the type
    // lookup later rejects.
    while (items.size() < count) {
        size_t cut = lower.find(L';', start);
        if (cut == std::wstring::npos) cut = lower.size();
        items.push_back(lower.substr(start, cut - start));
        start = cut + 1;
    }
    return items;
}
