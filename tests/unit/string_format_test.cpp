// tests/unit/string_format_test.cpp: how STRINGFORMAT splits a format into text, escapes and
// specifications, how it converts each value, and how it keeps every piece inside its buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/string_format.h"

namespace {

Variant I32(int32_t v) { return Variant::FromInt32(v); }
Variant Dbl(double v) { return Variant::FromDouble(v); }
Variant Str(const std::wstring& v) { return Variant::FromString(std::wstring_view(v)); }

std::wstring Format(const wchar_t* format, std::vector<Variant> values = {}) {
    return FormatText(format, values);
}

TEST(StringFormat, SplitsTextEscapesAndSpecifications) {
    struct Case {
        const wchar_t* format;
        std::vector<Variant> values;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"%d items", {Dbl(3.9)}, L"3 items"},
        {L"%d items", {Str(L"12abc")}, L"12 items"},
        {L"%05.1f|%-4s|%x", {Dbl(3.14159), Str(L"ab"), I32(255)}, L"003.1|ab  |ff"},
        {L"100%%\\t\\\\", {}, L"100%\t\\"},
        {L"\\n\\r\\q", {}, L"\n\r\\q"},
        {L"%d %d", {I32(5)}, L"5 "},              // a specification without a value is dropped
        {L"%d", {I32(1), I32(2)}, L"1"},          // values left over are ignored
        {L"%+-5d|", {I32(7)}, L"%+-5d|"},          // two flags: not a specification
        {L"%%d", {I32(7)}, L"%d"},
        {L"%-05d|", {I32(7)}, L"7    |"},          // "-" wins over a width starting with 0
        {L"%e", {I32(1)}, L"1.000000e+000"},      // the platform prints three exponent digits
        {L"%+.2E", {Dbl(-12345.678)}, L"-1.23E+004"},
        {L"%g|%G", {Dbl(0.0001), Dbl(1e20)}, L"0.0001|1E+020"},
        {L"%o %X %u %i", {I32(8), I32(-1), I32(-1), Str(L"-4")}, L"10 FFFFFFFF 4294967295 -4"},
        {L"%5s|%.2s", {Str(L"ab"), Str(L"xyz")}, L"   ab|xy"},
        {L"\u00e9%s\U0001F600%d", {Str(L"\u4e2d"), I32(3)}, L"\u00e9\u4e2d\U0001F6003"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.values), c.expected) << c.format;
}

TEST(StringFormat, SpecificationsThatWouldReadMoreThanOneValueAreTamed) {
    EXPECT_EQ(Format(L"[%*d]", {I32(42)}), L"[42]");           // the "*" width is dropped
    EXPECT_EQ(Format(L"[%.*f]", {Dbl(2.5)}), L"[2.500000]");   // so is a "*" precision
    EXPECT_EQ(Format(L"[%hs]", {Str(L"wide")}), L"[wide]");    // our text stays wide text
    EXPECT_EQ(Format(L"[%Ld]", {I32(-5)}), L"[-5]");           // no 64-bit fetch
    EXPECT_EQ(Format(L"[%hd]", {I32(70000)}), L"[4464]");      // h on an integer keeps its meaning
}

TEST(StringFormat, PiecesStayInsideTheScratchBuffers) {
    std::wstring wide = Format(L"%99999999999d|", {I32(1)});
    ASSERT_EQ(wide.size(), 65536u);
    EXPECT_EQ(wide.substr(65533), L" 1|");
    std::wstring longText(70000, L'x');
    EXPECT_EQ(Format(L"%s", {Str(longText)}).size(), 65535u);
    EXPECT_EQ(Format(L"%-70000s|", {Str(L"a")}).size(), 65536u);
}

}  // namespace
