// strings/text_convert.cpp: the code-page conversions of text_convert.h. UTF-8 encoding is done here
// rather than by WideCharToMultiByte because the regular-expression matcher skips its own UTF-8 check
// and must never see a lone surrogate encoded as an invalid sequence.
#include "strings/text_convert.h"

#include <windows.h>

#include <climits>

namespace {

std::string WideToCodePage(UINT codePage, std::wstring_view text) {
    std::string out;
    if (text.empty() || text.size() > size_t(INT_MAX)) return out;
    int length = int(text.size());
    int bytes = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(size_t(bytes));
    WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring CodePageToWide(UINT codePage, std::string_view bytes) {
    std::wstring out;
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return out;
    int length = int(bytes.size());
    int units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return out;
    out.resize(size_t(units));
    MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data(), units);
    return out;
}

}  // namespace

std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(CP_ACP, text); }

std::wstring AnsiToWide(std::string_view bytes) { return CodePageToWide(CP_ACP, bytes); }

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) { return CodePageToWide(CP_UTF8, bytes); }
