// strings/text_convert.h: conversions between the engine's UTF-16 text and the byte encodings met at the
// edges (the ANSI code page, UTF-8). Every function accepts embedded zeros and never fails: text that
// cannot be represented becomes the system's default character.
#pragma once
#include <string>
#include <string_view>

// UTF-16 to the ANSI code page (CP_ACP).
std::string WideToAnsi(std::wstring_view text);
// The ANSI code page to UTF-16.
std::wstring AnsiToWide(std::string_view bytes);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string WideToUtf8(std::wstring_view text);
// UTF-8 to UTF-16; each malformed byte becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view bytes);
