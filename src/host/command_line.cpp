// host/command_line.cpp: the command-line splitter.
#include "host/command_line.h"

namespace {
// Only spaces and tabs separate arguments.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
}  // namespace

CommandLine::CommandLine(std::wstring_view text) : raw_(text) {
    size_t p = 0;
    while (p < text.size() && IsBlank(text[p])) ++p;
    std::wstring current;
    bool inQuotes = false;
    bool emptyMark = false;
    size_t openPos = 0;
    // Once the argument being built reaches kMaxArgumentChars, the loop ends and the rest of the
    // text is not read.
    while (p < text.size() && current.size() < kMaxArgumentChars) {
        wchar_t c = text[p];
        if (IsBlank(c) && !inQuotes) {
            args_.push_back(std::move(current));
            current.clear();
            emptyMark = false;
            while (p < text.size() && IsBlank(text[p])) ++p;
            continue;
        }
        // Inside quotes a doubled quote adds one literal quote; outside quotes it adds nothing,
        // but it makes "" produce an empty argument.
        if (c == L'"' && p + 1 < text.size() && text[p + 1] == L'"') {
            if (inQuotes) {
                current.push_back(L'"');
                openPos = current.size();
            } else {
                emptyMark = true;
            }
            p += 2;
            continue;
        }
        if (c == L'"') {
            inQuotes = !inQuotes;
            if (inQuotes) openPos = current.size();
            ++p;
            continue;
        }
        current.push_back(c);
        ++p;
    }
    // A quote left open has its opening quote put back where it stood, so "abc yields the argument
    // "abc.
    if (current.empty() && !emptyMark && !inQuotes) return;
    if (inQuotes) current.insert(openPos, 1, L'"');
    args_.push_back(std::move(current));
}
