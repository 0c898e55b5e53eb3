// system/file_handles.cpp: built-ins of the file handles family and the handle table they share with
// file searches. A built-in given a file name opens a temporary file for the one call.
#include "system/file_handles.h"

#include <algorithm>
#include <utility>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"

// --- Handle table ---------------------------------------------------------------------------------------

int32_t FileHandleTable::Store(Entry entry) {
    size_t cell = 0;
    while (cell < cells_.size() && cells_[cell].Used()) ++cell;
    if (cell == cells_.size()) cells_.emplace_back();
    cells_[cell] = std::move(entry);
    return int32_t(cell + 1);
}

int32_t FileHandleTable::AddFile(std::unique_ptr<TextFile> file) {
    return Store(Entry{std::move(file), nullptr});
}

int32_t FileHandleTable::AddSearch(std::unique_ptr<FileSearch> search) {
    return Store(Entry{nullptr, std::move(search)});
}

FileHandleTable::Entry* FileHandleTable::Find(const Variant& handle) {
    if (!handle.IsNumber()) return nullptr;
    int64_t cell = handle.ToInt64() - 1;
    if (cell < 0 || cell >= int64_t(cells_.size()) || !cells_[size_t(cell)].Used()) return nullptr;
    return &cells_[size_t(cell)];
}

TextFile* FileHandleTable::File(const Variant& handle) {
    Entry* entry = Find(handle);
    return entry ? entry->file.get() : nullptr;
}

FileSearch* FileHandleTable::Search(const Variant& handle) {
    Entry* entry = Find(handle);
    return entry ? entry->search.get() : nullptr;
}

bool FileHandleTable::Close(const Variant& handle) {
    Entry* entry = Find(handle);
    if (!entry) return false;
    *entry = Entry{};
    return true;
}

void FileHandleTable::CloseAll() {
    // Writes are never buffered, so closing the system handles is all that is needed to keep the data.
    cells_.clear();
}

// --- Arguments that are a handle or a file name ---------------------------------------------------------

namespace {

// Scratch texts keep their space between calls, except after an unusually large file.
void TrimScratch(std::wstring& scratch) {
    constexpr size_t kKeepChars = 1 << 20;
    if (scratch.capacity() > kKeepChars) std::wstring().swap(scratch);
}

// The file a built-in works on: a handle's file, or a temporary one opened from a file name.
class FileArgument {
public:
    // Resolves arg; a text is a file name opened with mode, anything else a handle.
    FileArgument(ScriptEngine& engine, const Variant& arg, uint32_t mode) {
        if (arg.Type() == VariantType::String) {
            temporary_ = std::make_unique<TextFile>();
            if (temporary_->Open(arg.ToTextView(), mode) == 0) file_ = temporary_.get();
        } else {
            file_ = engine.files.File(arg);
            byName_ = false;
        }
    }
    TextFile* Get() const { return file_; }
    bool ByName() const { return byName_; }

private:
    std::unique_ptr<TextFile> temporary_;
    TextFile* file_ = nullptr;
    bool byName_ = true;
};

int SetBool(Variant& result, bool value) {
    result.SetBool(value);
    return kBuiltinDone;
}

// FILEOPEN(name [, mode]): a handle from 1 up; -1 with @extended = the system error on failure.
int BiFileOpen(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    auto file = std::make_unique<TextFile>();
    DWORD error = file->Open(ArgText(args, 0).view(), uint32_t(ArgOptInt32(args, 1, 0)));
    if (error != 0) {
        SetExtendedInfo(engine, int32_t(error));
        result.SetInt32(-1);
        return kBuiltinDone;
    }
    result.SetInt32(engine.files.AddFile(std::move(file)));
    return kBuiltinDone;
}

// FILECLOSE(handle): 1, or 0 when the handle names no open file or search.
int BiFileClose(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result.SetInt32(engine.files.Close(args[0]) ? 1 : 0);
    return kBuiltinDone;
}

// FILEREAD(handle or name [, count]): count units (all that is left when omitted or negative) as text, or
// as binary for a binary file; @extended = units read; @error -1 when nothing could be read.
int BiFileRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    FileArgument arg(engine, args[0], 0);
    TextFile* file = arg.Get();
    if (!file) return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    int64_t left = std::max<int64_t>(file->Size() - file->Position(), 0);
    int64_t count = args.Has(1) ? ArgInt64(args, 1) : -1;
    if (count < 0) count = left;
    count = std::min<int64_t>(count, INT32_MAX);
    if (file->IsBinary()) {
        std::vector<uint8_t> bytes(size_t(std::min(count, left)));
        bytes.resize(file->ReadBytes(bytes.data(), bytes.size()));
        int32_t got = int32_t(bytes.size());
        result = Variant::FromBinary(std::move(bytes));
        if (count != 0 && got == 0) engine.SetErrorValue(-1, false);
        SetExtendedInfo(engine, got);
        return kBuiltinDone;
    }
    std::wstring& text = engine.files.textScratch;
    text.clear();
    size_t units = file->ReadText(size_t(count), text);
    result = Variant::FromString(std::wstring_view(text));
    TrimScratch(text);
    if (units == 0) engine.SetErrorValue(-1, false);
    SetExtendedInfo(engine, int32_t(units));
    return kBuiltinDone;
}

// Reads the next line into result (text, or binary for a binary file); false at the end of the file.
bool ReadLineInto(ScriptEngine& engine, TextFile& file, Variant& result) {
    if (file.IsBinary()) {
        std::vector<uint8_t>& bytes = engine.files.byteScratch;
        if (!file.ReadLineBytes(bytes)) return false;
        result = Variant::FromBinary(std::span<const uint8_t>(bytes));
        return true;
    }
    std::wstring& text = engine.files.textScratch;
    if (!file.ReadLine(text)) return false;
    result = Variant::FromString(std::wstring_view(text));
    return true;
}

// FILEREADLINE(handle or name [, line]): the next line, or line n counted from the start (-1: the
// last); @error -1 at the end of the file, 1 for a bad handle, file or line number.
int BiFileReadLine(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t lineNumber = args.Has(1) ? ArgInt32(args, 1) : 0;
    if (args.Has(1) && lineNumber <= 0 && lineNumber != -1)
        return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    FileArgument arg(engine, args[0], 0);
    TextFile* file = arg.Get();
    if (!file) return BuiltinFail(engine, result, 1, 0, Variant::FromString(KString()));
    if (!args.Has(1)) {
        if (!ReadLineInto(engine, *file, result))
            return BuiltinFail(engine, result, -1, 0, Variant::FromString(KString()));
        return kBuiltinDone;
    }
    file->Rewind();
    bool any = false;
    for (int32_t n = 1; lineNumber == -1 || n <= lineNumber; ++n) {
        if (!ReadLineInto(engine, *file, result)) {
            if (lineNumber == -1 && any) return kBuiltinDone;
            return BuiltinFail(engine, result, -1, 0, Variant::FromString(KString()));
        }
        any = true;
    }
    return kBuiltinDone;
}

// FILEWRITE and FILEWRITELINE: binary data, or anything for a binary file, goes out as bytes; text in the
// file's encoding, a line with CR LF unless it already ends with CR or LF.
int WriteValue(ScriptEngine& engine, ArgumentList& args, Variant& result, bool asLine) {
    FileArgument arg(engine, args[0], kOpenAppend);
    TextFile* file = arg.Get();
    if (!file || !file->IsWritable()) {
        result.SetInt32(0);
        return kBuiltinDone;
    }
    const Variant& data = args[1];
    bool ok;
    if (data.Type() == VariantType::Binary || file->IsBinary()) {
        Variant bytes = data;
        bytes.ToBinary();
        ok = file->WriteBytes(bytes.BinaryBytes().data(), bytes.BinaryBytes().size());
    } else {
        std::wstring_view text = data.ToTextView();
        bool terminated = !text.empty() && (text.back() == L'\r' || text.back() == L'\n');
        if (asLine && !terminated) {
            std::wstring& line = engine.files.textScratch;
            line.assign(text);
            line.append(L"\r\n");
            ok = file->WriteText(line);
            TrimScratch(line);
        } else {
            ok = file->WriteText(text);
        }
    }
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// FILEWRITE(handle or name, data): 1, or 0 on failure.
int BiFileWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return WriteValue(engine, args, result, false);
}

// FILEWRITELINE(handle or name, data): 1, or 0 on failure.
int BiFileWriteLine(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return WriteValue(engine, args, result, true);
}

// FILEGETENCODING(handle or name [, scan]): 0, 32, 64, 128 or 256; -1 on failure. A file name is tested
// over its whole length unless scan is 2 (first 64 KiB only).
int BiFileGetEncoding(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    uint32_t mode = ArgOptInt32(args, 1, 1) == 2 ? 0 : kOpenFullScan;
    FileArgument arg(engine, args[0], mode);
    result.SetInt32(arg.Get() ? arg.Get()->EncodingFlag() : -1);
    return kBuiltinDone;
}

// FILESETPOS(handle, offset, origin): True when the move succeeded.
int BiFileSetPos(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    TextFile* file = engine.files.File(args[0]);
    return SetBool(result, file && file->Seek(ArgInt64(args, 1), ArgInt32(args, 2)));
}

// FILEGETPOS(handle): the position as a 64-bit integer; 0 with @error 1 for a bad handle.
int BiFileGetPos(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    TextFile* file = engine.files.File(args[0]);
    if (!file) return BuiltinFail(engine, result, 1);
    result.SetInt64(file->Position());
    return kBuiltinDone;
}

// FILEFLUSH(handle): True when the system flushed the file.
int BiFileFlush(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    TextFile* file = engine.files.File(args[0]);
    return SetBool(result, file && file->Flush());
}

}  // namespace

static const BuiltinRow kFileHandleRows[] = {
    // name                    min  max handler
    {L"FILECLOSE",           1,   1, BiFileClose},
    {L"FILEFLUSH",           1,   1, BiFileFlush},
    {L"FILEGETENCODING",     1,   2, BiFileGetEncoding},
    {L"FILEGETPOS",          1,   1, BiFileGetPos},
    {L"FILEOPEN",            1,   2, BiFileOpen},
    {L"FILEREAD",            1,   2, BiFileRead},
    {L"FILEREADLINE",        1,   2, BiFileReadLine},
    {L"FILESETPOS",          3,   3, BiFileSetPos},
    {L"FILEWRITE",           2,   2, BiFileWrite},
    {L"FILEWRITELINE",       2,   2, BiFileWriteLine},
};
std::span<const BuiltinRow> FileHandleBuiltins() { return kFileHandleRows; }
