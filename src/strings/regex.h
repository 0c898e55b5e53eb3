// strings/regex.h: one compiled regular expression with its UTF-8 subject (RegexSession), shared by the
// regular-expression built-ins, STRINGFORMAT and the window criteria. Positions given to and returned
// by a session are UTF-16 positions of the script's text; the UTF-8 byte offsets stay inside.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

class RegexSession {
public:
    RegexSession() = default;
    RegexSession(const RegexSession&) = delete;
    RegexSession& operator=(const RegexSession&) = delete;
    ~RegexSession();

    // Compiles a UTF-16 pattern in UTF mode. On failure returns false and ErrorPosition() is the
    // 0-based UTF-16 position of the error within the pattern.
    bool Compile(std::wstring_view pattern);
    int32_t ErrorPosition() const { return errorPosition_; }
    // Number of capturing groups in the pattern.
    int CaptureCount() const { return captureCount_; }

    // Converts the subject to UTF-8 once; every search then runs on it. The text itself must stay alive
    // while the session is used: captured texts are cut from it, so they keep every unit as it was.
    // Resets the search position to the start and compiles the pattern just in time when the subject
    // is large enough to repay it.
    void SetSubject(std::wstring_view subject);
    size_t SubjectBytes() const { return subject_.size(); }

    // Moves the search position to a 0-based UTF-16 position (a position inside a surrogate pair moves
    // past it). Returns false when the position lies beyond the end of the subject.
    bool Seek(int64_t unitPosition);

    // Finds the next match from the search position and moves the position past it. With global set
    // an empty match makes the following search require a non-empty match at the same place first,
    // and an empty match at the very end ends the search; without it the position simply moves to the
    // match end. False when there is no further match.
    bool FindNext(bool global);

    // After a successful FindNext: the library's match count (1 + the highest group that took part).
    int MatchCount() const { return matchCount_; }
    // Group i of the last match, a part of the subject; empty for a group that did not take part or
    // does not exist. Group 0 is the whole match.
    std::wstring_view GroupText(int group);
    // Group i of the last match as UTF-8 bytes (empty when unset).
    std::string_view GroupBytes(int group) const;
    // The UTF-8 subject and the byte range of the last match.
    std::string_view SubjectUtf8() const { return subject_; }
    size_t MatchStartByte() const { return matchStart_; }
    size_t MatchEndByte() const { return matchEnd_; }
    // UTF-16 positions (0-based) of the last match's start and end.
    int64_t MatchStartUnit() { return UnitsAtByte(matchStart_); }
    int64_t MatchEndUnit() { return UnitsAtByte(matchEnd_); }

    // Whether the pattern matches anywhere in text (a one-shot search for criteria).
    bool Matches(std::wstring_view text);

    // The UTF-16 position of a byte offset of the subject (an offset inside a UTF-8 sequence counts
    // as the position after it). Counted from the last answer, so a search costs O(n) in all.
    int64_t UnitsAtByte(size_t byteOffset);

private:
    void Release();
    size_t ByteAtUnits(int64_t units);

    pcre2_real_code_8* code_ = nullptr;
    pcre2_real_match_data_8* matchData_ = nullptr;
    bool jitTried_ = false;
    bool jitReady_ = false;
    int32_t errorPosition_ = 0;
    int captureCount_ = 0;

    std::wstring_view subject16_;
    std::string subject_;
    size_t position_ = 0;        // byte offset where the next search starts
    bool retryNotEmpty_ = false;  // the empty-match rule's pending retry at position_
    bool exhausted_ = false;

    int matchCount_ = 0;
    size_t matchStart_ = 0;
    size_t matchEnd_ = 0;

    size_t cacheByte_ = 0;   // last byte offset mapped to a UTF-16 position
    int64_t cacheUnits_ = 0;
};
