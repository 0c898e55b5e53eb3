// strings/text_convert.cpp: the code-page conversions of text_convert.h. UTF-8 is converted here rather
// than by the system: the regular-expression matcher skips its own UTF-8 check and must never see a
// lone surrogate encoded as an invalid sequence, and megabyte subjects convert several times faster.
#include "strings/text_convert.h"

#include <windows.h>

#include <climits>
#include <cstdint>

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

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the UTF-8 sequence a byte of 0x80 or more starts; 0 when it starts none.
size_t SequenceLength(uint32_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(CP_ACP, text); }

std::wstring AnsiToWide(std::string_view bytes) { return CodePageToWide(CP_ACP, bytes); }

// Two passes, counting and then writing into the exact size: the subjects of regular expressions run to
// megabytes, where appending byte by byte costs more than the matching.
std::string WideToUtf8(std::wstring_view text) {
    const size_t n = text.size();
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // also a lone surrogate, which becomes U+FFFD
        }
    }
    std::string out(bytes, '\0');
    char* p = out.data();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
            }
        }
        *p++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// A well-formed sequence gives its character; a malformed one gives U+FFFD for its lead byte and
// decoding resumes at the next byte.
std::wstring Utf8ToWide(std::string_view bytes) {
    const size_t n = bytes.size();
    std::wstring out(n, L'\0');
    wchar_t* p = out.data();
    auto continuation = [&](size_t at) { return at < n && (uint8_t(bytes[at]) & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        uint32_t b = uint8_t(bytes[i]);
        if (b < 0x80) {
            *p++ = wchar_t(b);
            ++i;
            continue;
        }
        size_t length = SequenceLength(b);
        bool valid = length > 0;
        for (size_t k = 1; valid && k < length; ++k) valid = continuation(i + k);
        if (valid && length >= 3) {
            uint32_t second = uint8_t(bytes[i + 1]);
            valid = !(b == 0xE0 && second < 0xA0) && !(b == 0xED && second > 0x9F) &&
                    !(b == 0xF0 && second < 0x90) && !(b == 0xF4 && second > 0x8F);
        }
        if (!valid) {
            *p++ = 0xFFFD;
            ++i;
            continue;
        }
        uint32_t c = b & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (uint8_t(bytes[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            *p++ = wchar_t(0xD800 + (c >> 10));
            *p++ = wchar_t(0xDC00 + (c & 0x3FF));
        } else {
            *p++ = wchar_t(c);
        }
    }
    out.resize(size_t(p - out.data()));
    return out;
}
