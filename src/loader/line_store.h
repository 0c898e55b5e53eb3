// loader/line_store.h: the loaded script as logical lines with their origin, and after preparation
// the token list of every line. Line indices start at 1; index 0 is unused.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/token.h"

struct ScriptLine {
    std::wstring text;   // after comment removal, trimming and joining of continued lines
    int32_t lineNumber;  // physical line, from 1 within its file, of the first physical line
    int32_t fileIndex;   // index in the include file table; -1 for a line given on the command line
};

class LineStore {
public:
    // Appends a line; when the last stored line is empty the new one replaces it, so empty and
    // comment-only lines never stay, except perhaps the very last.
    void Append(std::wstring text, int32_t lineNumber, int32_t fileIndex);
    // Appends text to the last stored line (a continued physical line); nothing when none is stored.
    void AppendToLast(std::wstring_view text);
    int Count() const { return static_cast<int>(lines_.size()); }
    // Text of line i, or null outside 1..Count().
    const std::wstring* Text(int i) const { return Valid(i) ? &lines_[i - 1].text : nullptr; }
    int32_t LineNumber(int i) const { return Valid(i) ? lines_[i - 1].lineNumber : -1; }
    int32_t FileIndex(int i) const { return Valid(i) ? lines_[i - 1].fileIndex : -1; }
    // Token list of a prepared line (1..Count()).
    TokenList& Tokens(int i) { return tokens_[i]; }
    const TokenList& Tokens(int i) const { return tokens_[i]; }
    bool HasTokens() const { return !tokens_.empty(); }
    // Makes room for the token lists of all lines (index 0 unused).
    void AllocateTokens() { tokens_.assign(lines_.size() + 1, TokenList()); }
    void Clear() {
        lines_.clear();
        tokens_.clear();
    }

private:
    bool Valid(int i) const { return i >= 1 && i <= Count(); }
    std::vector<ScriptLine> lines_;
    std::vector<TokenList> tokens_;
};
