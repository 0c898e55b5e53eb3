// engine/errors.cpp: the fatal-error reports as message boxes or /ErrorStdOut lines. Texts come
// from the string-table resource so that the localised message table stays in one place.
#include "engine/errors.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string_view>

#include "engine/script_engine.h"

namespace {

constexpr int kMessageBufferChars = 4095;
constexpr UINT kBoxFlags = MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR;

std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vscwprintf(format, args);
    va_end(args);
    std::wstring out(n > 0 ? n : 0, L'\0');
    va_start(args, format);
    if (n > 0) _vsnwprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

std::wstring CaretLine(std::wstring_view lineText, int column) {
    std::wstring caret(lineText.substr(0, static_cast<size_t>(column) < lineText.size() ? column : lineText.size()));
    caret += L"^ ERROR";
    return caret;
}

void ShowBox(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), LoadMessage(ErrorId::Caption).c_str(), kBoxFlags);
}

// Text, physical line number and file name of a line index (file empty for a command-line line).
struct LineContext {
    std::wstring text;
    int lineNumber = -1;
    std::wstring file;
    bool hasText = false;
    bool hasFile = false;
};

// Skips a string literal starting at i (either quote; a doubled quote stands for itself); returns the
// index after it, or the end of the text when it is not closed.
size_t SkipString(std::wstring_view text, size_t i) {
    const wchar_t quote = text[i];
    for (++i; i < text.size(); ++i) {
        if (text[i] != quote) continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

bool IsNameChar(wchar_t c) { return iswalnum(c) || c == L'_'; }

bool SameName(std::wstring_view name, std::wstring_view wanted) {
    return name.size() == wanted.size() && _wcsnicmp(name.data(), wanted.data(), name.size()) == 0;
}

// In the arguments of a call whose "(" is at open: replaces argument number wanted (from 0), without its
// surrounding blanks, by asterisks of the same length.
void MaskArgument(std::wstring& text, size_t open, int wanted) {
    int depth = 0;
    int index = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < text.size();) {
        const wchar_t c = text[i];
        if (c == L'"' || c == L'\'') {
            i = SkipString(text, i);
            continue;
        }
        if (c == L';' && depth == 0) return;  // a comment: the call is not complete on this line
        const bool ends = (c == L')' || c == L']') && depth == 0;
        if (ends || (c == L',' && depth == 0)) {
            if (index == wanted) {
                size_t first = text.find_first_not_of(L" \t", start);
                size_t last = text.find_last_not_of(L" \t", i - 1);
                if (first != std::wstring::npos && first < i && last >= first)
                    std::fill(text.begin() + first, text.begin() + last + 1, L'*');
                return;
            }
            if (ends) return;
            ++index;
            start = i + 1;
        } else if (c == L'(' || c == L'[') {
            ++depth;
        } else if (c == L')' || c == L']') {
            --depth;
        }
        ++i;
    }
}

// A password given to RUNAS or RUNASWAIT must not appear in an error report: the report shows the line
// (and again in front of the caret), so the password argument is replaced by asterisks of the same length,
// which leaves the caret where it was.
void MaskRunAsPasswords(std::wstring& text) {
    for (size_t i = 0; i < text.size();) {
        const wchar_t c = text[i];
        if (c == L'"' || c == L'\'') {
            i = SkipString(text, i);
        } else if (c == L';') {
            return;
        } else if (c == L'$' || c == L'@' || c == L'.' || IsNameChar(c)) {
            const size_t start = c == L'$' || c == L'@' || c == L'.' ? i + 1 : i;
            size_t end = start;
            while (end < text.size() && IsNameChar(text[end])) ++end;
            std::wstring_view name = std::wstring_view(text).substr(start, end - start);
            const bool isCall = start == i && (SameName(name, L"RunAs") || SameName(name, L"RunAsWait"));
            i = std::max(end, i + 1);
            if (!isCall) continue;
            size_t open = text.find_first_not_of(L" \t", end);
            if (open != std::wstring::npos && text[open] == L'(') MaskArgument(text, open, 2);
        } else {
            ++i;
        }
    }
}

LineContext ContextOf(const ScriptEngine& engine, int lineIndex) {
    LineContext c;
    const LineStore& lines = engine.loader.lines;
    if (const std::wstring* t = lines.Text(lineIndex)) {
        c.text = *t;
        MaskRunAsPasswords(c.text);
        c.hasText = true;
    }
    c.lineNumber = lines.LineNumber(lineIndex);
    if (const std::wstring* f = engine.loader.FileName(lines.FileIndex(lineIndex))) {
        c.file = *f;
        c.hasFile = true;
    }
    return c;
}

// The run-time report with either a caret line (column >= 0) or an explanatory text.
void ReportRuntime(ScriptEngine& engine, ErrorId id, int column, const std::wstring* explanation) {
    if (engine.silent || engine.Stopping()) return;
    // The exit functions run after the first error with the state back at running: an error of theirs
    // stops them but is not shown, and the exit code stays that of the first.
    if (engine.errorReported) {
        engine.runState = RunState::Stopping;
        return;
    }
    engine.errorReported = true;
    std::wstring message = LoadMessage(id);
    LineContext c = ContextOf(engine, engine.currentLine);
    std::wstring caret;
    if (explanation) {
        if (!explanation->empty()) caret = L"^ ERROR " + *explanation;
    } else if (column >= 0) {
        caret = CaretLine(c.text, column);
    }
    if (engine.startup.errorStdOut) {
        if (c.hasFile)
            WriteStdOutText(Format(L"%ls (%d) : ==> %ls:\n%ls\n%ls\n", c.file.c_str(), c.lineNumber,
                                   message.c_str(), c.text.c_str(), caret.c_str()));
        else
            WriteStdOutText(Format(L"%ls (%d) : ==> %ls:\n", engine.scriptFullPath.c_str(), engine.currentLine,
                                   message.c_str()));
    } else {
        std::wstring text = c.hasFile ? Format(L"Line %d  (File \"%ls\"):\n\n", c.lineNumber, c.file.c_str())
                                      : Format(L"Line %d  (File \"%ls\"):\n\n", engine.currentLine,
                                               engine.scriptFullPath.c_str());
        if (c.hasText) text += c.text + L"\n";
        if (!caret.empty()) text += caret + L"\n";
        text += L"\nError: " + message;
        ShowBox(engine.mainWindow, text);
    }
    engine.runState = RunState::Stopping;
    engine.exitCode = engine.optSetExitCode ? kErrorExitCodeBase + static_cast<int32_t>(id) : 1;
}

}  // namespace

std::wstring LoadMessage(ErrorId id) {
    wchar_t buffer[kMessageBufferChars];
    int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, kMessageBufferChars);
    return std::wstring(buffer, n > 0 ? n : 0);
}

void WriteStdOutText(std::wstring_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string narrow(bytes, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(out, narrow.data(), static_cast<DWORD>(narrow.size()), &written, nullptr);
}

void ReportLoadError(bool errorStdOut, std::wstring_view fileName, int lineNumber, std::wstring_view message,
                     std::wstring_view lineText) {
    std::wstring file(fileName), msg(message), line(lineText);
    if (errorStdOut) {
        WriteStdOutText(Format(L"%ls (%d) : ==> %ls.: \n%ls \n%ls\n", file.c_str(), lineNumber, msg.c_str(),
                               line.c_str(), L""));
        return;
    }
    std::wstring text = file.empty() ? Format(L"Line %d:\n\n", lineNumber)
                                     : Format(L"Line %d  (File \"%ls\"):\n\n", lineNumber, file.c_str());
    text += line + L"\n\nError: " + msg + L".\n\n";
    ShowBox(nullptr, text);
}

void ReportScriptOpenError(bool errorStdOut) {
    std::wstring caption = LoadMessage(ErrorId::Caption);
    std::wstring message = LoadMessage(ErrorId::CannotOpenScript);
    if (errorStdOut) {
        WriteStdOutText(Format(L"%ls (%d) : ==> %ls: \n%ls \n%ls\n", caption.c_str(), 0, message.c_str(), L"", L""));
        return;
    }
    MessageBoxW(nullptr, message.c_str(), caption.c_str(), kBoxFlags);
}

int ScriptEngine::Fatal(ErrorId id, int column) {
    ReportRuntime(*this, id, column, nullptr);
    return 1;
}

int ScriptEngine::FatalText(ErrorId id, std::wstring_view text) {
    std::wstring explanation(text);
    ReportRuntime(*this, id, -1, &explanation);
    return 1;
}

void ScriptEngine::ReportParseError(int lineIndex, ErrorId id, int column) {
    if (lineIndex <= 0) return;
    std::wstring message = LoadMessage(id);
    LineContext c = ContextOf(*this, lineIndex);
    std::wstring caret = column >= 0 ? CaretLine(c.text, column) : std::wstring();
    if (startup.errorStdOut) {
        WriteStdOutText(Format(L"%ls (%d) : ==> %ls: \n%ls \n%ls\n", c.file.c_str(), c.lineNumber, message.c_str(),
                               c.text.c_str(), caret.c_str()));
        return;
    }
    std::wstring text = c.hasFile ? Format(L"Line %d  (File \"%ls\"):\n\n", c.lineNumber, c.file.c_str())
                                  : Format(L"Line %d:\n\n", c.lineNumber);
    text += c.text + L"\n";
    if (!caret.empty()) text += caret + L"\n";
    text += L"\nError: " + message;
    ShowBox(nullptr, text);
}
