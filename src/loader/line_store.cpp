// loader/line_store.cpp: storing logical lines with the replace-the-empty-last-line rule.
#include "loader/line_store.h"

void LineStore::Append(std::wstring text, int32_t lineNumber, int32_t fileIndex) {
    if (!lines_.empty() && lines_.back().text.empty()) {
        lines_.back() = ScriptLine{std::move(text), lineNumber, fileIndex};
        return;
    }
    lines_.push_back(ScriptLine{std::move(text), lineNumber, fileIndex});
}

void LineStore::AppendToLast(std::wstring_view text) {
    // The stored entry keeps its line number and file index, so joined text still reports the
    // first physical line of the group.
    if (!lines_.empty()) lines_.back().text.append(text);
}
