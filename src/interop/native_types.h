// interop/native_types.h: the type strings of native structures and native calls: the structure
// definition grammar with its layout, the native type names of calls and callbacks, and the return-type
// grammar. One parser for both families, so a type word means the same everywhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- Structure definitions ----------------------------------------------------------------------------

// Bits of a structure element's type.
enum StructTypeFlag : uint32_t {
    kStructChar = 0x01,
    kStructUnsigned = 0x02,
    kStructWholeArray = 0x04,  // a char, byte or wchar element written with an explicit [n]
    kStructFloat = 0x08,
    kStructByte = 0x10,
    kStructWChar = 0x20,
    kStructPointer = 0x40,
    kStructAlign = 0x80,
    kStructNested = 0x100,
};

struct DllStructElement {
    int32_t offset = 0;     // of the first item from the start of the block
    int32_t typeSize = 0;   // of one item
    uint32_t flags = 0;     // StructTypeFlag bits
    int32_t endOffset = 0;  // offset + items x typeSize
    std::wstring name;      // lower-cased; may be empty
};

struct DllStructLayout {
    std::vector<DllStructElement> elements;  // in definition order, nested members included
    int32_t size = 0;                        // padded total in bytes
};

// Parses a definition such as "int x;wchar name[32]" into its layout. Returns 0, or the structure
// built-ins' error code: 1 for an empty definition or a character that cannot follow an element, 2 for an
// unknown type, a bad [n], a bad align value or a total size above 0x7FFFFFFF.
int ParseStructDefinition(std::wstring_view definition, DllStructLayout& layout);

// --- Native call types ----------------------------------------------------------------------------------

enum class NativeKind : uint8_t {
    None, Byte, Short, UShort, Int, UInt, Str, WStr, Ptr, Float, Double, IntPtr, UIntPtr, Int64, UInt64,
    Dispatch, Struct,
};

struct NativeType {
    NativeKind kind = NativeKind::None;
    bool byRef = false;    // "type*": the callee receives the address of the value slot
    int32_t slotSize = 0;  // bytes on the stack: 4, or 8 for by-value double, int64 and uint64
};

// Looks up one parameter type ("int", "DWORD*", "struct"); text after the first ";" is ignored.
// Returns false when the name is not in the table ("none" is not a parameter type).
bool ParseNativeType(std::wstring_view text, NativeType& type);

enum class CallConvention : uint8_t { Stdcall, Cdecl };

// Parses a return type: a type name or "none", optionally followed by ":cdecl", ":stdcall" or ":winapi".
// Returns false when the text is not of that form.
bool ParseReturnType(std::wstring_view text, NativeType& type, CallConvention& convention);

// Splits a ";"-separated list of parameter types ("int;ptr;") into lower-cased items; an empty list
// gives none. A list longer than one character that does not end with ";" has one more item than ";"s.
std::vector<std::wstring> SplitTypeList(std::wstring_view list);
