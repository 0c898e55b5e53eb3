// tests/unit/native_types_test.cpp: structure layouts (offsets, sizes, alignment and nesting) and the
// native type and return-type grammar shared by calls and callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/native_types.h"

namespace {

// One expected offset per element in definition order, plus the total padded size.
struct LayoutCase {
    const wchar_t* definition;
    std::vector<int32_t> offsets;
    int32_t size;
};

TEST(StructLayout, OffsetsAndSizes) {
    // By default each item aligns to its own size, up to 8: in "byte a;double b", b lands at 8 and
    // the size is 16. "align n" caps this: with align 4 the double sits at 4, giving size 12.
    // Align 16 does not raise it above natural, and "align" without a number acts as the default.
    // Arrays add no padding ("char s[10]" is 10). A trailing ";" and upper case are accepted. A
    // stray endstruct ends the parse, so "foo" after it is never read, and an unclosed struct is
    // accepted.
    const LayoutCase cases[] = {
        {L"byte a;int b", {0, 4}, 8},
        {L"byte a;double b", {0, 8}, 16},
        {L"align 1;byte a;int b", {0, 1}, 5},
        {L"byte a;struct;byte b;int c;endstruct;byte d", {0, 4, 8, 12}, 16},
        {L"char s[10]", {0}, 10},
        {L"int a;", {0}, 4},
        {L"INT A", {0}, 4},
        {L"align;byte a;int b", {0, 4}, 8},
        {L"align 2;byte a;int b;double c", {0, 2, 6}, 14},
        {L"align 4;byte a;double b", {0, 4}, 12},
        {L"align 16;byte a;double b", {0, 8}, 16},
        {L"byte a;short b;byte c", {0, 2, 4}, 6},
        {L"wchar w[3];byte b", {0, 6}, 8},
        {L"byte a;int64 b;byte c", {0, 8, 16}, 24},
        {L"byte a; ptr p ; hwnd h;handle x", {0, 4, 8, 12}, 16},
        // Nested levels lay out from 0 and move as a whole; their largest item pads start and end.
        {L"byte a;struct;byte b;endstruct;byte c", {0, 1, 2}, 3},
        {L"byte a;struct;double d;endstruct;byte c", {0, 8, 16}, 24},
        {L"byte a;struct;byte b;struct;int c;endstruct;byte d;endstruct;byte e", {0, 4, 8, 12, 16}, 20},
        // An align inside a nested level stays in force after it and sets its padding.
        {L"byte a;struct;align 1;byte b;int c;endstruct;byte d;int e", {0, 1, 2, 6, 7}, 11},
        {L"byte a;struct;align 2;byte b;int c;endstruct;int e", {0, 2, 4, 8}, 12},
        {L"byte a;struct;endstruct;byte b", {0, 1}, 2},
        {L"int a;endstruct;foo", {0}, 4},
        {L"byte a;struct;int b", {0, 4}, 8},
    };
    for (const LayoutCase& c : cases) {
        DllStructLayout layout;
        // Zero means success; nonzero values are the error codes checked below.
        ASSERT_EQ(ParseStructDefinition(c.definition, layout), 0) << c.definition;
        std::vector<int32_t> offsets;
        for (const DllStructElement& e : layout.elements) offsets.push_back(e.offset);
        EXPECT_EQ(offsets, c.offsets) << c.definition;
        EXPECT_EQ(layout.size, c.size) << c.definition;
    }
}

TEST(StructLayout, ElementDescriptors) {
    DllStructLayout layout;
    ASSERT_EQ(ParseStructDefinition(L"CHAR Name[5];byte b[2];wchar w;uint u", layout), 0);
    ASSERT_EQ(layout.elements.size(), 4u);
    // Names are stored lower-cased. Only items written with [n] get kStructWholeArray. endOffset 5
    // is offset 0 plus five chars.
    EXPECT_EQ(layout.elements[0].name, L"name");
    EXPECT_EQ(layout.elements[0].flags, uint32_t(kStructChar | kStructWholeArray));
    EXPECT_EQ(layout.elements[0].endOffset, 5);
    EXPECT_EQ(layout.elements[1].flags, uint32_t(kStructByte | kStructUnsigned | kStructWholeArray));
    EXPECT_EQ(layout.elements[2].flags, uint32_t(kStructWChar));  // no [n]: one item, not a whole array
    EXPECT_EQ(layout.elements[3].flags, uint32_t(kStructUnsigned));
    EXPECT_EQ(layout.elements[3].typeSize, 4);
}

TEST(StructLayout, Errors) {
    // From these cases, code 1 covers empty input and extra text after an item. Code 2 covers
    // unknown types, bad or missing counts, an align other than allowed sizes, and an empty item.
    // On any error no elements are kept.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"", 1},          {L"int a b", 1},        {L"foo a", 2},         {L"int a[0]", 2},
        {L"int a[]", 2},   {L"int a[2", 2},        {L"align 3;int a", 2}, {L"int a;;int b", 2},
        {L"int a[x]", 2},  {L"int a[2]b", 1},
        // Sizes beyond 31 bits are refused rather than wrapped.
        {L"int a[1000000000]", 2}, {L"byte a[2000000000];byte b[2000000000]", 2},
        {L"byte a[99999999999999999999]", 2},
    };
    for (const auto& [definition, error] : cases) {
        DllStructLayout layout;
        EXPECT_EQ(ParseStructDefinition(definition, layout), error) << definition;
        EXPECT_TRUE(layout.elements.empty()) << definition;
    }
}

TEST(NativeTypes, ParameterAndReturnTypes) {
    NativeType type;
    ASSERT_TRUE(ParseNativeType(L"DWORD", type));
    EXPECT_EQ(type.kind, NativeKind::UInt);
    EXPECT_EQ(type.slotSize, 4);
    ASSERT_TRUE(ParseNativeType(L"double", type));
    EXPECT_EQ(type.slotSize, 8);
    ASSERT_TRUE(ParseNativeType(L"int64*", type));
    EXPECT_TRUE(type.byRef);
    // A by-reference type passes a pointer, so int64* takes a 4-byte slot instead of 8.
    EXPECT_EQ(type.slotSize, 4);
    // Text after a ";" is ignored here; "none" is valid only as a return type.
    ASSERT_TRUE(ParseNativeType(L"int;comment", type));
    EXPECT_FALSE(ParseNativeType(L"none", type));
    EXPECT_FALSE(ParseNativeType(L"integer", type));

    CallConvention convention;
    // The convention after the colon is case-insensitive, and "winapi" means Stdcall. An unknown
    // convention, an empty type or an empty convention is rejected.
    ASSERT_TRUE(ParseReturnType(L"INT:CDECL", type, convention));
    EXPECT_EQ(convention, CallConvention::Cdecl);
    ASSERT_TRUE(ParseReturnType(L"none:winapi", type, convention));
    EXPECT_EQ(type.kind, NativeKind::None);
    EXPECT_EQ(convention, CallConvention::Stdcall);
    EXPECT_FALSE(ParseReturnType(L"int:fastcall", type, convention));
    EXPECT_FALSE(ParseReturnType(L":cdecl", type, convention));
    EXPECT_FALSE(ParseReturnType(L"int:", type, convention));
}

TEST(NativeTypes, TypeLists) {
    // Items are lower-cased and a trailing empty item is dropped; empty input gives an empty list.
    EXPECT_EQ(SplitTypeList(L"int;INT"), (std::vector<std::wstring>{L"int", L"int"}));
    EXPECT_EQ(SplitTypeList(L"int;ptr;"), (std::vector<std::wstring>{L"int", L"ptr"}));
    EXPECT_TRUE(SplitTypeList(L"").empty());
}

}  // namespace
