// desktop/file_dialogs.cpp: built-ins of the file dialogs and input blocking family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kFileDialogRows[] = {
    // name                     min  max handler
    {L"BLOCKINPUT",           1,   1, BiNotImplemented},
    {L"DUMMYSPEEDTEST",       0,   8, BiNotImplemented},
    {L"FILEOPENDIALOG",       3,   6, BiNotImplemented},
    {L"FILESAVEDIALOG",       3,   6, BiNotImplemented},
    {L"FILESELECTFOLDER",     2,   5, BiNotImplemented},
};
std::span<const BuiltinRow> FileDialogBuiltins() { return kFileDialogRows; }
