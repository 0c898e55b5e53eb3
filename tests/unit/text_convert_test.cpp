// tests/unit/text_convert_test.cpp: the UTF-8 conversions: surrogate pairs, lone surrogates and
// malformed input, which the regular-expression layer relies on being replaced, never passed on.
#include <gtest/gtest.h>

#include <string>

#include "strings/text_convert.h"

namespace {

TEST(TextConvert, Utf8RoundTrip) {
    const std::wstring text = std::wstring(L"a\0\u00e9\u4e2d\U0001F600", 6);
    const std::string utf8 = WideToUtf8(text);
    EXPECT_EQ(utf8, std::string("a\0\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 11));
    EXPECT_EQ(Utf8ToWide(utf8), text);
}

TEST(TextConvert, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(WideToUtf8(L"\xD800x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(WideToUtf8(L"x\xDC00"), "x\xEF\xBF\xBD");
}

TEST(TextConvert, MalformedUtf8BecomesReplacementCharacters) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"\x80", L"\xFFFD"},                      // a lone continuation byte
        {"\xC3", L"\xFFFD"},                      // cut off at the end
        {"\xC0\xAF", L"\xFFFD\xFFFD"},            // overlong
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
        {"a\xE4\xB8z", L"a\xFFFD\xFFFDz"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(Utf8ToWide(bytes), expected);
}

}  // namespace
