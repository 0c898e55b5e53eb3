// loader/source_reader.cpp: reads a script source and its includes into the LineStore. Each file is read
// and decoded in one piece, then split into physical lines that pass comment removal, continuation joining
// and the directive table; includes recurse with the including line as the context of their reports.
#include "loader/source_reader.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/errors.h"

namespace {

// --- Handles ---------------------------------------------------------------------------------

class UniqueFileHandle {  // a file HANDLE; INVALID_HANDLE_VALUE and null both mean "none"
public:
    explicit UniqueFileHandle(HANDLE h) : handle_(h) {}
    UniqueFileHandle(const UniqueFileHandle&) = delete;
    UniqueFileHandle& operator=(const UniqueFileHandle&) = delete;
    ~UniqueFileHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

class UniqueRegKey {
public:
    UniqueRegKey() = default;
    UniqueRegKey(const UniqueRegKey&) = delete;
    UniqueRegKey& operator=(const UniqueRegKey&) = delete;
    ~UniqueRegKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY Get() const { return key_; }
    HKEY* Receive() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// --- Text helpers ----------------------------------------------------------------------------

constexpr wchar_t kIncludeDirKey[] = L"Software\\Korvex v3\\Korvex";
constexpr size_t kMaxIncludeDirChars = 260;
constexpr size_t kUtf8TestBytes = 65536;     // only the start of a file without a mark decides UTF-8
constexpr size_t kStartRegisterLength = 22;  // length of "#OnKorvexStartRegister"
constexpr size_t kIncludeLength = 8;         // length of "#include"

constexpr wchar_t kDepthExceeded[] = L"#include depth exceeded.  Make sure there are no recursive includes";
constexpr wchar_t kOpenFailed[] = L"Error opening the file";
constexpr wchar_t kUnterminatedString[] = L"Unterminated string";
constexpr wchar_t kBadInclude[] = L"Cannot parse #include";
constexpr wchar_t kUnterminatedComments[] = L"Unterminated group of comments";

// Script white space is the ASCII set only: space, tab, LF, VT, FF, CR.
bool IsLowWhite(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsLowWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsLowWhite(text.back())) text.remove_suffix(1);
    return text;
}

void TrimLeft(std::wstring& text) {
    size_t n = 0;
    while (n < text.size() && IsLowWhite(text[n])) ++n;
    text.erase(0, n);
}

void TrimRight(std::wstring& text) {
    size_t n = text.size();
    while (n > 0 && IsLowWhite(text[n - 1])) --n;
    text.resize(n);
}

// Directive names are ASCII, so folding ASCII letters is a complete case-insensitive test.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        wchar_t a = text[i], b = prefix[i];
        if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a + 32);
        if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// File names compare like the file system does: ordinal, ignoring case.
bool SameFileName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// --- Paths -----------------------------------------------------------------------------------

std::wstring FullPathOf(const std::wstring& name) {
    DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return name;
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return name;
    full.resize(length);
    return full;
}

// Drive and folder of a path, with its trailing separator ("" when the path has no folder).
std::wstring FolderOf(std::wstring_view path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring_view::npos) {
        if (path.size() >= 2 && path[1] == L':') return std::wstring(path.substr(0, 2));
        return std::wstring();
    }
    return std::wstring(path.substr(0, slash + 1));
}

std::wstring CurrentDirectory() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::wstring();
    std::wstring dir(needed, L'\0');
    DWORD length = GetCurrentDirectoryW(needed, dir.data());
    dir.resize(length < needed ? length : 0);
    return dir;
}

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Some files (system files, files locked against attribute reads) only show up in a directory search.
bool FileExists(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// --- Reading and decoding --------------------------------------------------------------------

bool ReadAllBytes(const std::wstring& path, std::string& bytes) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart >= INT_MAX) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                      nullptr) ||
            got == 0)
            break;  // the file shrank while we read it: keep what arrived
        done += got;
    }
    bytes.resize(done);
    return true;
}

// Every byte of 0x80 or more must be part of a well-formed sequence, and at least one sequence must
// occur; a sequence cut off by the end of the tested block still counts as good.
bool LooksLikeUtf8(const unsigned char* data, size_t size) {
    bool sawSequence = false;
    size_t i = 0;
    while (i < size) {
        unsigned char lead = data[i++];
        if (lead < 0x80) continue;
        size_t more;
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            more = 3;
        else
            return false;
        for (; more > 0 && i < size; --more, ++i)
            if (data[i] < 0x80 || data[i] > 0xBF) return false;
        sawSequence = true;
    }
    return sawSequence;
}

std::wstring DecodeMultiByte(UINT codePage, DWORD flags, const unsigned char* data, size_t size) {
    if (size == 0) return std::wstring();
    const char* bytes = reinterpret_cast<const char*>(data);
    int count = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(size), nullptr, 0);
    std::wstring text(count > 0 ? count : 0, L'\0');
    if (count > 0) MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(size), text.data(), count);
    return text;
}

std::wstring DecodeUtf16(const unsigned char* data, size_t size, bool bigEndian) {
    std::wstring text(size / 2, L'\0');  // an odd last byte is no character
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char first = data[2 * i], second = data[2 * i + 1];
        text[i] =
            bigEndian ? static_cast<wchar_t>(first << 8 | second) : static_cast<wchar_t>(second << 8 | first);
    }
    return text;
}

// A byte-order mark decides; without one the start of the file is tested for UTF-8, else it is ANSI.
std::wstring DecodeSource(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size();
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return DecodeUtf16(data + 2, size - 2, false);
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) return DecodeUtf16(data + 2, size - 2, true);
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return DecodeMultiByte(CP_UTF8, 0, data + 3, size - 3);
    if (LooksLikeUtf8(data, std::min(size, kUtf8TestBytes))) return DecodeMultiByte(CP_UTF8, 0, data, size);
    return DecodeMultiByte(CP_ACP, MB_PRECOMPOSED, data, size);
}

// Hands out the physical lines of a decoded file. Lines end at CR, LF or CR LF; the end of the text
// ends the last line, so a final line break adds no empty line. Over-long lines lose their tail.
class PhysicalLines {
public:
    explicit PhysicalLines(const std::wstring& text) : text_(text) {}

    bool Next(std::wstring& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find_first_of(L"\r\n", pos_);
        if (end == std::wstring::npos) end = text_.size();
        line.assign(text_, pos_, std::min<size_t>(end - pos_, kMaxPhysicalLine));
        pos_ = end;
        if (pos_ < text_.size()) {
            bool carriageReturn = text_[pos_] == L'\r';
            ++pos_;
            if (carriageReturn && pos_ < text_.size() && text_[pos_] == L'\n') ++pos_;
        }
        return true;
    }

private:
    const std::wstring& text_;
    size_t pos_ = 0;
};

// Cuts the comment off a line whose leading white space is gone; false when a string is left open.
// A directive line (other than #include) ends at its first ";" because quotes mean nothing there;
// elsewhere a ";" ends the line only outside '...' and "..." strings. A doubled quote inside a string
// closes and reopens it, so it needs no special case.
bool RemoveComment(std::wstring& line) {
    if (!line.empty() && line[0] == L'#' && !StartsWithNoCase(line, L"#include")) {
        size_t semicolon = line.find(L';');
        if (semicolon != std::wstring::npos) line.resize(semicolon);
        return true;
    }
    wchar_t quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L';') {
            line.resize(i);
            return true;
        }
    }
    return quote == 0;
}

// A line continues on the next one when it ends in white space and "_" ("$a_" is a variable name).
// The white space test looks at the low seven bits of the character only.
bool EndsWithContinuation(const std::wstring& line) {
    size_t n = line.size();
    return n > 2 && line[n - 1] == L'_' && IsLowWhite(static_cast<wchar_t>(line[n - 2] & 0x7F));
}

// #include "path", #include 'path' or #include <path>; after the closing character only spaces and
// tabs may follow before the end or a ";".
bool ParseIncludePath(std::wstring_view line, std::wstring& path, bool& angleForm) {
    size_t i = kIncludeLength;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) return false;
    wchar_t open = line[i], close;
    if (open == L'"' || open == L'\'')
        close = open;
    else if (open == L'<')
        close = L'>';
    else
        return false;
    size_t start = i + 1;
    size_t end = line.find(close, start);
    if (end == std::wstring_view::npos) return false;
    for (size_t k = end + 1; k < line.size() && line[k] != L';'; ++k)
        if (line[k] != L' ' && line[k] != L'\t') return false;
    path.assign(Trim(line.substr(start, end - start)));
    angleForm = open == L'<';
    return true;
}

// <path> searches the include folders in list order and falls back to the path itself; "path" tries
// the path itself (relative to the including file's folder) and then the folders from last to first.
std::wstring LocateInclude(const std::wstring& path, bool angleForm, const std::vector<std::wstring>& dirs) {
    if (angleForm) {
        for (const std::wstring& dir : dirs) {
            std::wstring candidate = dir + path;
            if (FileExists(candidate)) return candidate;
        }
        return path;
    }
    if (FileExists(path)) return path;
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
        std::wstring candidate = *dir + path;
        if (FileExists(candidate)) return candidate;
    }
    return path;
}

// --- One file --------------------------------------------------------------------------------

enum class LineResult { Store, Skip, Stop, Fail };

// Walks the physical lines of one file that is already open and decoded.
class SourceFileReader {
public:
    SourceFileReader(ScriptLoader& loader, const std::wstring& fullPath, int fileIndex,
                     const std::wstring& text)
        : loader_(loader), fullPath_(fullPath), fileIndex_(fileIndex), lines_(text) {}

    bool Run();

private:
    LineResult HandleLine(const std::wstring& line);
    void RegisterStartupFunction(std::wstring_view line);
    LineResult IncludeOnce() const;
    LineResult Include(const std::wstring& line);
    LineResult SkipCommentBlock(const std::wstring& firstLine);
    void Report(std::wstring_view message, std::wstring_view lineText) const {
        ReportLoadError(loader_.errorStdOut, fullPath_, lineNumber_, message, lineText);
    }

    ScriptLoader& loader_;
    const std::wstring& fullPath_;
    int fileIndex_;
    PhysicalLines lines_;
    int lineNumber_ = 0;
};

bool SourceFileReader::Run() {
    std::wstring line;
    bool continued = false;  // the previous physical line ended with " _"
    while (lines_.Next(line)) {
        ++lineNumber_;
        TrimLeft(line);
        if (!RemoveComment(line)) {
            Report(kUnterminatedString, line);
            return false;
        }
        TrimRight(line);
        bool continues = EndsWithContinuation(line);
        if (continues) line.pop_back();
        if (continued) {
            loader_.lines.AppendToLast(line);  // a continuation is never a directive
        } else {
            switch (HandleLine(line)) {
                case LineResult::Store:
                    loader_.lines.Append(std::move(line), lineNumber_, fileIndex_);
                    break;
                case LineResult::Skip:
                    break;
                case LineResult::Stop:
                    return true;
                case LineResult::Fail:
                    return false;
            }
        }
        continued = continues;
    }
    return true;
}

// The rows are tested in this order: "#include-once" must win over "#include", and anything that
// begins with "#cs" opens a comment block.
LineResult SourceFileReader::HandleLine(const std::wstring& line) {
    if (line.empty() || line[0] != L'#') return LineResult::Store;
    if (StartsWithNoCase(line, L"#notrayicon")) {
        loader_.noTrayIcon = true;
        return LineResult::Skip;
    }
    if (StartsWithNoCase(line, L"#requireadmin")) {
        loader_.requireAdmin = true;
        return LineResult::Skip;
    }
    if (StartsWithNoCase(line, L"#NoKorvex3Execute")) {
        loader_.noCmdExecute = true;
        return LineResult::Skip;
    }
    if (StartsWithNoCase(line, L"#OnKorvexStartRegister")) {
        RegisterStartupFunction(line);
        return LineResult::Skip;
    }
    if (StartsWithNoCase(line, L"#include-once")) return IncludeOnce();
    if (StartsWithNoCase(line, L"#include")) return Include(line);
    if (StartsWithNoCase(line, L"#comments-start") || StartsWithNoCase(line, L"#cs"))
        return SkipCommentBlock(line);
    return LineResult::Skip;  // unknown directives, a lone #ce among them, are ignored
}

// #OnKorvexStartRegister name, or the name in double quotes.
void SourceFileReader::RegisterStartupFunction(std::wstring_view line) {
    std::wstring_view name = Trim(line.substr(kStartRegisterLength));
    if (!name.empty() && name.back() == L'"') {
        name.remove_suffix(1);
        if (!name.empty()) name.remove_prefix(1);
        name = Trim(name);
    }
    loader_.startupFunctions.emplace_back(name);
}

// The file was registered once per inclusion before it was read, so a count of 2 or more means this
// reading is a repeat. Lines above the directive have been stored again by then, as scripts expect.
LineResult SourceFileReader::IncludeOnce() const {
    for (const IncludeFile& file : loader_.files)
        if (SameFileName(file.path, fullPath_)) return file.count < 2 ? LineResult::Skip : LineResult::Stop;
    return LineResult::Skip;
}

LineResult SourceFileReader::Include(const std::wstring& line) {
    std::wstring path;
    bool angleForm = false;
    if (!ParseIncludePath(line, path, angleForm)) {
        Report(kBadInclude, line);
        return LineResult::Fail;
    }
    std::wstring located = LocateInclude(path, angleForm, loader_.includeDirs);
    int index = loader_.RegisterFile(located);
    IncludeContext context{fullPath_, line, lineNumber_};
    return loader_.ReadSourceFile(located, index, context) ? LineResult::Skip : LineResult::Fail;
}

// #cs ... #ce, nested. Lines inside are only trimmed and tested for the block markers; strings and
// continuations mean nothing there.
LineResult SourceFileReader::SkipCommentBlock(const std::wstring& firstLine) {
    int depth = 1;
    std::wstring lastLine = firstLine, raw;
    while (lines_.Next(raw)) {
        ++lineNumber_;
        lastLine.assign(Trim(raw));
        if (StartsWithNoCase(lastLine, L"#comments-start") || StartsWithNoCase(lastLine, L"#cs")) {
            ++depth;
        } else if (StartsWithNoCase(lastLine, L"#comments-end") || StartsWithNoCase(lastLine, L"#ce")) {
            if (depth == 1) return LineResult::Skip;
            --depth;
        }
    }
    Report(kUnterminatedComments, lastLine);
    return LineResult::Fail;
}

}  // namespace

// --- ScriptLoader ----------------------------------------------------------------------------

// Entry 0 is the Include folder beside the executable; the user's registry list follows, split at
// ";" with empty pieces kept as empty entries (they resolve like the bare path).
void ScriptLoader::BuildIncludeDirList() {
    includeDirs.clear();
    includeDirs.push_back(FolderOf(ExecutablePath()) + L"Include\\");

    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kIncludeDirKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), L"Include", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return;
    // The raw data of any value type is taken as text up to its first zero.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.Get(), L"Include", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                         &bytes) != ERROR_SUCCESS)
        return;
    value.resize(std::min<size_t>(value.find(L'\0'), bytes / sizeof(wchar_t)));

    size_t start = 0;
    while (includeDirs.size() < kMaxIncludeDirs) {
        size_t end = std::min(value.find(L';', start), value.size());
        std::wstring dir = value.substr(start, end - start);
        if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
        if (dir.size() > kMaxIncludeDirChars) dir.resize(kMaxIncludeDirChars);
        includeDirs.push_back(std::move(dir));
        if (end >= value.size()) break;
        start = end + 1;
    }
}

int ScriptLoader::RegisterFile(std::wstring_view name) {
    std::wstring full = FullPathOf(std::wstring(name));
    for (size_t i = 0; i < files.size(); ++i) {
        if (SameFileName(files[i].path, full)) {
            ++files[i].count;
            return static_cast<int>(i);
        }
    }
    files.push_back(IncludeFile{std::move(full), 1});
    return static_cast<int>(files.size() - 1);
}

const std::wstring* ScriptLoader::FileName(int index) const {
    if (index < 0 || index >= static_cast<int>(files.size())) return nullptr;
    return &files[index].path;
}

bool ScriptLoader::ReadSourceFile(std::wstring_view fileName, int fileIndex, const IncludeContext& context) {
    if (++includeDepth_ >= kMaxIncludeDepth) {
        ReportLoadError(errorStdOut, context.fileName, context.lineNumber, kDepthExceeded, context.lineText);
        --includeDepth_;
        return false;
    }
    // A copy: the caller's text may live in the file table, which grows while includes register.
    std::wstring name(fileName);
    std::wstring text;
    {
        std::string bytes;
        if (!ReadAllBytes(name, bytes)) {
            ReportLoadError(errorStdOut, context.fileName, context.lineNumber, kOpenFailed, context.lineText);
            --includeDepth_;
            return false;
        }
        text = DecodeSource(bytes);
    }
    // Relative #include paths resolve against the folder of the file that holds them.
    std::wstring fullPath = FullPathOf(name);
    std::wstring savedDirectory = CurrentDirectory();
    SetCurrentDirectoryW(FolderOf(fullPath).c_str());

    bool ok = SourceFileReader(*this, fullPath, fileIndex, text).Run();

    if (!savedDirectory.empty()) SetCurrentDirectoryW(savedDirectory.c_str());
    --includeDepth_;
    return ok;
}
