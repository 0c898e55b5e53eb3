// system/file_handles.cpp: built-ins of the file handles family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kFileHandleRows[] = {
    // name                    min  max handler
    {L"FILECLOSE",           1,   1, BiNotImplemented},
    {L"FILEFLUSH",           1,   1, BiNotImplemented},
    {L"FILEGETENCODING",     1,   2, BiNotImplemented},
    {L"FILEGETPOS",          1,   1, BiNotImplemented},
    {L"FILEOPEN",            1,   2, BiNotImplemented},
    {L"FILEREAD",            1,   2, BiNotImplemented},
    {L"FILEREADLINE",        1,   2, BiNotImplemented},
    {L"FILESETPOS",          3,   3, BiNotImplemented},
    {L"FILEWRITE",           2,   2, BiNotImplemented},
    {L"FILEWRITELINE",       2,   2, BiNotImplemented},
};
std::span<const BuiltinRow> FileHandleBuiltins() { return kFileHandleRows; }
