// loader/line_store.h: the loaded script as logical lines with their origin, and after preparation
// the token list of every line. Line indices start at 1; index 0 is unused. A compiled script has
// token lists only: its lines have no text, line number or file.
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
    int Count() const { return compiled_ ? compiledCount_ : static_cast<int>(lines_.size()); }
    // Text of line i, or null outside 1..Count() and for compiled lines.
    const std::wstring* Text(int i) const { return Valid(i) ? &lines_[i - 1].text : nullptr; }
    int32_t LineNumber(int i) const { return Valid(i) ? lines_[i - 1].lineNumber : -1; }
    int32_t FileIndex(int i) const { return Valid(i) ? lines_[i - 1].fileIndex : -1; }
    // Token list of a prepared line (1..Count()).
    TokenList& Tokens(int i) { return tokens_[i]; }
    const TokenList& Tokens(int i) const { return tokens_[i]; }
    bool HasTokens() const { return !tokens_.empty(); }
    // Makes room for the token lists of all lines (index 0 unused).
    void AllocateTokens() { tokens_.assign(lines_.size() + 1, TokenList()); }
    // Replaces everything by count compiled lines with empty token lists for the container to fill.
    void SetCompiledLineCount(int count) {
        lines_.clear();
        tokens_.assign(static_cast<size_t>(count) + 1, TokenList());
        compiled_ = true;
        compiledCount_ = count;
    }
    bool IsCompiled() const { return compiled_; }
    // Preparation runs once; a compiled script's token lists exist before it.
    bool Prepared() const { return prepared_; }
    void SetPrepared() { prepared_ = true; }
    void Clear() {
        lines_.clear();
        tokens_.clear();
        compiled_ = false;
        compiledCount_ = 0;
        prepared_ = false;
    }

private:
    bool Valid(int i) const { return i >= 1 && i <= static_cast<int>(lines_.size()); }
    std::vector<ScriptLine> lines_;
    std::vector<TokenList> tokens_;
    bool compiled_ = false;
    int compiledCount_ = 0;
    bool prepared_ = false;
};
