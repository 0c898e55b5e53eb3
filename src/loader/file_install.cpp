// loader/file_install.cpp: built-ins of the installed files family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kFileInstallRows[] = {
    // name                min  max handler
    {L"FILEINSTALL",     2,   3, BiNotImplemented},
};
std::span<const BuiltinRow> FileInstallBuiltins() { return kFileInstallRows; }
