// tools/korvex_compile.cpp: the compiler tool. Reads a script with the run-time's own loader and lexer,
// and writes its token stream and the files its FILEINSTALL calls name into a container, either as a
// .k3x file or appended to a copy of korvex.exe. Errors in the script are reported as korvex.exe would.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/script_engine.h"
#include "loader/container.h"
#include "loader/container_format.h"
#include "loader/container_writer.h"
#include "system/win_handles.h"

namespace {

constexpr wchar_t kUsage[] =
    L"usage: korvex-compile SCRIPT.kx3 [OUTPUT.k3x]\n"
    L"       korvex-compile SCRIPT.kx3 /exe OUTPUT.exe [/base KORVEX.exe]\n"
    L"The first form writes a compiled script for korvex.exe /Korvex3ExecuteScript (default OUTPUT: the\n"
    L"script's name with the extension k3x); the second appends it to a copy of korvex.exe (default: the\n"
    L"korvex.exe beside this tool), which then runs it when started without switches.\n";

// Exit codes: 0 on success, 1 when compiling fails, 2 when the arguments cannot be parsed and the
// usage text is printed.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Writes to standard error in the ANSI code page. The first WideCharToMultiByte call only measures
// the size; the second converts into a buffer of that size. Nothing is written without an error
// handle or when the text is empty.
void Say(std::wstring_view text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE || text.empty()) return;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(err, narrow.data(), static_cast<DWORD>(narrow.size()), &written, nullptr);
}

// Adds the tool's name and returns kExitFailed, so callers can write return Fail(...).
int Fail(const std::wstring& message) {
    Say(L"korvex-compile: " + message + L"\n");
    return kExitFailed;
}

// n is the length written or, if the buffer is too small, the size needed. The path as given is
// kept when the call fails (0) or the result would not fit MAX_PATH.
std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer) : path;
}

// Keeps the trailing separator, so a file name can be appended directly. A bare name gives an
// empty folder, so appended names then resolve against the current directory.
std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The bytes plus the two file times that are stored with each record in the container.
struct FileData {
    std::vector<uint8_t> bytes;
    FILETIME creationTime{};
    FILETIME lastWriteTime{};
};

// Refuses files over 0x7FFFFFFF bytes. It reads in chunks of at most 1 MiB (1 << 20) until the
// size taken at open is reached. A read of zero bytes before then, such as from a file cut short
// meanwhile, fails instead of looping forever.
bool ReadWholeFile(const std::wstring& path, FileData& data) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
    GetFileTime(file.Get(), &data.creationTime, nullptr, &data.lastWriteTime);
    data.bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.bytes.size()) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(data.bytes.size() - done, 1 << 20));
        if (!ReadFile(file.Get(), data.bytes.data() + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// Writes head and then tail into one file, replacing any existing one. An empty part is skipped,
// so a .k3x holds only the container, while an exe output is the base executable followed by the
// container.
bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& head,
                    const std::vector<uint8_t>& tail) {
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    for (const std::vector<uint8_t>* part : {&head, &tail}) {
        DWORD written = 0;
        if (!part->empty() &&
            (!WriteFile(file.Get(), part->data(), static_cast<DWORD>(part->size()), &written, nullptr) ||
             written != part->size()))
            return false;
    }
    return true;
}

// The source names of FILEINSTALL calls written as a string literal followed by the next argument or
// the closing bracket; names built at run time cannot be known here.
std::vector<std::wstring> InstalledFileNames(const LineStore& lines) {
    std::vector<std::wstring> names;
    // The lexer stores a builtin's index in the token's i32 value, so the FILEINSTALL index is
    // looked up once and compared per token.
    int fileInstall = FindBuiltin(L"FILEINSTALL");
    // Lines run from 1 to Count(). The four-token window i..i+3 needs i+3 < size, so lines shorter
    // than four tokens add nothing.
    for (int line = 1; line <= lines.Count(); ++line) {
        const TokenList& t = lines.Tokens(line);
        for (size_t i = 0; i + 3 < t.size(); ++i) {
            if (t[i].kind != TokenKind::Builtin || t[i].value.i32 != fileInstall) continue;
            if (t[i + 1].kind != TokenKind::LeftParen || t[i + 2].kind != TokenKind::String) continue;
            if (t[i + 3].kind != TokenKind::Comma && t[i + 3].kind != TokenKind::RightParen) continue;
            std::wstring name = t[i + 2].Text().str();
            // The script record's own name is never added, so no file record can take that name. A
            // name already seen is kept only once, in order of first use.
            bool known = name == kScriptRecordName;
            for (const std::wstring& n : names) known = known || n == name;
            if (!known) names.push_back(name);
        }
    }
    return names;
}

// A drive, a UNC name or a leading backslash; anything else is taken from the script's folder.
bool IsAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// Filled by ParseOptions. output is the /exe target when toExe is set, otherwise the optional
// second plain argument. base is read only with /exe.
struct Options {
    std::wstring script;
    std::wstring output;
    std::wstring base;
    bool toExe = false;
};

// Switches match case-insensitively and need a following value, so a trailing /exe falls to the
// unknown-switch branch and fails. Plain arguments fill script, then output. Once /exe has set
// output, another plain argument is rejected. "a.kx3 /exe a.exe" sets script a.kx3, toExe, and
// output a.exe.
bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (_wcsicmp(arg.c_str(), L"/exe") == 0 && i + 1 < argc) {
            o.toExe = true;
            o.output = argv[++i];
        } else if (_wcsicmp(arg.c_str(), L"/base") == 0 && i + 1 < argc) {
            o.base = argv[++i];
        } else if (!arg.empty() && arg[0] == L'/') {
            return false;
        } else if (o.script.empty()) {
            o.script = arg;
        } else if (o.output.empty() && !o.toExe) {
            o.output = arg;
        } else {
            return false;
        }
    }
    // Fails only when no script was given; an empty output is filled in later by Compile.
    return !o.script.empty();
}

// Loads and prepares the script exactly as korvex.exe does, so a script that compiles also loads.
bool LoadScript(ScriptEngine& engine, const std::wstring& scriptPath) {
    // Both flags send errors to standard output, one for the startup stage and one for the loader.
    engine.startup.errorStdOut = true;
    engine.loader.errorStdOut = true;
    engine.runMode = RunMode::SourceFile;
    engine.loader.BuildIncludeDirList();
    int fileIndex = engine.loader.RegisterFile(scriptPath);
    if (!engine.loader.ReadSourceFile(scriptPath, fileIndex, IncludeContext{scriptPath, L"", 0}))
        return false;
    // Prepare runs only after the whole source has been read without error.
    return engine.Prepare();
}

int Compile(const Options& o) {
    // Static, so the engine is not kept on the stack and is built only on the first call; wmain
    // calls Compile once.
    static ScriptEngine engine;
    std::wstring scriptPath = FullPath(o.script);
    FileData script;
    // Only this read's file times are used; the record's contents come from SerializeScript, the
    // loader's token stream, not the source text.
    if (!ReadWholeFile(scriptPath, script)) return Fail(L"cannot read " + scriptPath);
    if (!LoadScript(engine, scriptPath)) return Fail(L"the script has errors; nothing was written");

    ContainerWriter writer;
    writer.AddRecord(kScriptRecordName, scriptPath, SerializeScript(engine.loader), true, script.creationTime,
                     script.lastWriteTime);
    // An extra empty record stands for the loader's noCmdExecute flag; its presence alone carries
    // it.
    if (engine.loader.noCmdExecute) writer.AddRecord(kNoCmdExecuteRecordName, L"", {}, false, {}, {});
    for (const std::wstring& name : InstalledFileNames(engine.loader.lines)) {
        // Relative names are joined to the script's folder, not the current directory:
        // "data\a.txt" named in C:\s\x.kx3 reads C:\s\data\a.txt.
        std::wstring path = IsAbsolute(name) ? name : FolderOf(scriptPath) + name;
        FileData file;
        if (!ReadWholeFile(path, file)) {
            // The compiled script then reports the record as missing, as a failed copy would from source.
            Say(L"korvex-compile: warning: FILEINSTALL source not found, not included: " + path + L"\n");
            continue;
        }
        // The record is keyed by the name as written in the script, with the full source path
        // stored beside it.
        writer.AddRecord(name, FullPath(path), file.bytes, true, file.creationTime, file.lastWriteTime);
    }

    std::vector<uint8_t> head;
    std::wstring output = o.output;
    if (o.toExe) {
        wchar_t self[MAX_PATH] = {};
        // GetModuleFileNameW gives this tool's own path, so the default base is the korvex.exe in
        // the same folder.
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring base = o.base.empty() ? FolderOf(self) + L"korvex.exe" : FullPath(o.base);
        FileData baseFile;
        if (!ReadWholeFile(base, baseFile)) return Fail(L"cannot read " + base);
        CompiledContainer existing;
        // Any result but kContainerNoSignature refuses the base, so a container is never appended
        // to a file that already ends in one.
        if (existing.Open(base) != kContainerNoSignature)
            return Fail(base + L" already carries a compiled script; use a plain korvex.exe");
        head = std::move(baseFile.bytes);
    } else if (output.empty()) {
        // The extension is replaced only when the last dot follows the last separator.
        // C:\a.b\script therefore becomes C:\a.b\script.k3x, not a cut at the folder's dot.
        size_t dot = scriptPath.find_last_of(L'.');
        size_t slash = scriptPath.find_last_of(L"\\/");
        output = (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
                      ? scriptPath.substr(0, dot)
                      : scriptPath) +
                 L".k3x";
    }
    // head stays empty for a .k3x output, so that file holds the container alone.
    if (!WriteWholeFile(output, head, writer.Bytes())) return Fail(L"cannot write " + output);
    return kExitOk;
}

}  // namespace

// Bad arguments print the usage text to standard error and exit with 2; otherwise the exit code is
// Compile's.
int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Say(kUsage);
        return kExitUsage;
    }
    return Compile(options);
}
