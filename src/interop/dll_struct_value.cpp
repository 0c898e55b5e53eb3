// interop/dll_struct_value.cpp: the DLLStruct payload: copies, release, and reading and writing one element
// by the type of its descriptor. Items may sit at any offset, so every access goes through memcpy.
#include "interop/dll_struct_value.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/variant.h"
#include "strings/text_convert.h"

DllStruct* CopyDllStruct(const DllStruct& source) { return new DllStruct(source); }

void DestroyDllStruct(DllStruct* value) { delete value; }

// Builds a structure value. With a nonzero address the structure views that memory and owns
// nothing. With address 0 it allocates a zero-filled block that the owner frees with free. False
// is returned only when calloc fails, after the half-built structure has been deleted, and the
// value is then left unchanged.
bool MakeDllStructValue(std::shared_ptr<const DllStructLayout> layout, uintptr_t address, Variant& value) {
    auto* s = new DllStruct;
    s->layout = std::move(layout);
    if (address) {
        s->data = reinterpret_cast<uint8_t*>(address);
    } else {
        // At least one byte, so that a structure of size 0 still has an address of its own.
        auto* block = static_cast<uint8_t*>(std::calloc(size_t(s->Size()) + 1, 1));
        if (!block) {
            delete s;
            return false;
        }
        s->owner.reset(block, [](uint8_t* p) { std::free(p); });
        s->data = block;
    }
    value = Variant::FromDllStruct(s);
    return true;
}

namespace {

// The address of the item, or null when it lies at or beyond the element's end.
uint8_t* ItemAddress(const DllStruct& s, const DllStructElement& e, int32_t index) {
    // Index 0 and index 1 both select the first item. For example, offset 8, typeSize 4 and index
    // 3 give 8 + 2 * 4 = 16, which is valid only while 16 is below endOffset.
    int64_t offset = e.offset + (index > 0 ? int64_t(index - 1) * e.typeSize : 0);
    return offset < e.endOffset ? s.data + offset : nullptr;
}

// Index 0 on an element flagged as a whole array reads or writes the entire element. Every other
// case touches a single item.
bool IsWhole(const DllStructElement& e, int32_t index) { return (e.flags & kStructWholeArray) && index == 0; }

// Text is cut at its first terminator but never read past endOffset, so a full element with no
// terminator still yields all of its characters. In a wchar element an odd trailing byte is
// ignored.
Variant ReadText(const DllStructElement& e, const uint8_t* p) {
    size_t bytes = size_t(e.endOffset - e.offset);
    if (e.flags & kStructWChar) {
        std::wstring text(bytes / 2, L'\0');
        std::memcpy(text.data(), p, text.size() * 2);
        text.resize(wcsnlen(text.c_str(), text.size()));
        return Variant::FromString(std::wstring_view(text));
    }
    const char* chars = reinterpret_cast<const char*>(p);
    return Variant::FromString(std::wstring_view(AnsiToWide(std::string_view(chars, strnlen(chars, bytes)))));
}

// A 4-byte unsigned value needs Int64: 0xFFFFFFFF reads as 4294967295, and as -1 when signed. An
// 8-byte value is always read as signed, whatever the unsigned flag says.
Variant ReadInteger(const DllStructElement& e, const uint8_t* p) {
    bool isUnsigned = e.flags & kStructUnsigned;
    switch (e.typeSize) {
    case 1: return Variant::FromInt32(isUnsigned ? int32_t(*p) : int32_t(int8_t(*p)));
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return Variant::FromInt32(isUnsigned ? int32_t(v) : int32_t(int16_t(v)));
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return Variant::FromInt64(isUnsigned ? int64_t(v) : int64_t(int32_t(v)));
    }
    default: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return Variant::FromInt64(v);
    }
    }
}

// The order of the checks matters. Characters come first, then a whole byte element read as
// binary. A single byte item has no earlier match and falls through to ReadInteger, so it reads as
// a number.
Variant ReadItem(const DllStructElement& e, const uint8_t* p, bool whole) {
    if (e.flags & (kStructChar | kStructWChar)) {
        if (whole) return ReadText(e, p);
        // This first takes one byte, which is the whole code of a char item. A wchar item then
        // overwrites it with its two bytes.
        wchar_t c = *p;
        if (e.flags & kStructWChar) std::memcpy(&c, p, 2);
        return Variant::FromString(std::wstring_view(&c, 1));
    }
    if ((e.flags & kStructByte) && whole)
        return Variant::FromBinary(std::span<const uint8_t>(p, size_t(e.endOffset - e.offset)));
    if (e.flags & kStructPointer) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return Variant::FromPtr(v);
    }
    if (e.flags & kStructFloat) {
        if (e.typeSize == 4) {
            float f;
            std::memcpy(&f, p, 4);
            return Variant::FromDouble(f);
        }
        double d;
        std::memcpy(&d, p, 8);
        return Variant::FromDouble(d);
    }
    return ReadInteger(e, p);
}

// The longest prefix of ANSI bytes that fits into capacity without splitting a double-byte character.
size_t WholeCharsThatFit(const std::string& bytes, size_t capacity) {
    // A lead byte at the very end of the text counts as one byte wide. For example, with capacity
    // 3 and two double-byte characters (4 bytes), only 2 bytes fit.
    size_t fit = 0;
    while (fit < bytes.size()) {
        size_t width = IsDBCSLeadByte(BYTE(bytes[fit])) && fit + 1 < bytes.size() ? 2 : 1;
        if (fit + width > capacity) break;
        fit += width;
    }
    return fit;
}

// A whole char or wchar element: the text, with its terminator when there is room for it. The capacity of
// a char element counts bytes of the converted text, so double-byte text never runs past the element.
Variant WriteText(const DllStructElement& e, uint8_t* p, const Variant& value) {
    // A terminator is written only when the text is shorter than the capacity. The returned value
    // is the text actually stored. For example, "hello" written to a wchar element of 8 bytes
    // stores "hell" with no terminator.
    size_t capacity = size_t(e.endOffset - e.offset);
    if (e.flags & kStructWChar) {
        capacity /= 2;
        std::wstring_view text = value.ToTextView();
        size_t n = text.size() < capacity ? text.size() : capacity;
        std::memcpy(p, text.data(), n * 2);
        if (n < capacity) std::memset(p + n * 2, 0, 2);
        return Variant::FromString(text.substr(0, n));
    }
    std::string bytes = WideToAnsi(value.ToTextView());
    size_t n = WholeCharsThatFit(bytes, capacity);
    std::memcpy(p, bytes.data(), n);
    if (n < capacity) p[n] = 0;
    return Variant::FromString(std::wstring_view(AnsiToWide(std::string_view(bytes.data(), n))));
}

void WriteScalar(const DllStructElement& e, uint8_t* p, const Variant& value) {
    // A number supplies the low 16 bits as the code. A string supplies its first code unit, and an
    // empty string stores 0.
    if (e.flags & (kStructChar | kStructWChar)) {
        uint16_t code = 0;
        if (value.IsNumber()) {
            code = uint16_t(value.ToInt32());
        } else {
            std::wstring_view text = value.ToTextView();
            if (!text.empty()) code = text[0];
        }
        std::memcpy(p, &code, size_t(e.typeSize));  // char keeps the low 8 bits
    } else if (e.flags & kStructPointer) {
        uint32_t v = uint32_t(value.ToPtr());
        std::memcpy(p, &v, 4);
    } else if (e.flags & kStructFloat) {
        if (e.typeSize == 4) {
            float f = float(value.ToDouble());
            std::memcpy(p, &f, 4);
        } else {
            double d = value.ToDouble();
            std::memcpy(p, &d, 8);
        }
    } else {
        // The integer is cut to the item size. For example, 300 stored in a 1-byte item leaves 44.
        int64_t v = value.ToInt64();
        std::memcpy(p, &v, size_t(e.typeSize));  // little-endian: the low bytes come first
    }
}

}  // namespace

// Returns 3 when the item lies beyond the element's end, and out is then left untouched.
int ReadDllStructElement(const DllStruct& s, int32_t element, int32_t index, Variant& out) {
    const DllStructElement& e = s.layout->elements[size_t(element - 1)];
    const uint8_t* p = ItemAddress(s, e, index);
    if (!p) return 3;
    out = ReadItem(e, p, IsWhole(e, index));
    return 0;
}

int WriteDllStructElement(const DllStruct& s, int32_t element, int32_t index, const Variant& value,
                          Variant& out) {
    const DllStructElement& e = s.layout->elements[size_t(element - 1)];
    uint8_t* p = ItemAddress(s, e, index);
    if (!p) return 3;
    bool whole = IsWhole(e, index);
    if (whole && (e.flags & (kStructChar | kStructWChar))) {
        out = WriteText(e, p, value);
    } else if (whole && (e.flags & kStructByte)) {
        Variant bytes = value;
        bytes.ToBinary();
        const std::vector<uint8_t>& source = bytes.BinaryBytes();
        size_t n = std::min(source.size(), size_t(e.endOffset - e.offset));
        std::memcpy(p, source.data(), n);
        out = Variant::FromBinary(std::span<const uint8_t>(source.data(), n));
    } else {
        WriteScalar(e, p, value);
        // Reading the item back reports the value as stored after truncation or conversion. For
        // example, 300 written to a byte item reports 44.
        out = ReadItem(e, p, false);
    }
    return 0;
}
