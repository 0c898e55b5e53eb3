// plugins/plugins.cpp: built-ins of the plug-in libraries family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kPluginRows[] = {
    // name                min  max handler
    {L"PLUGINCLOSE",     1,   1, BiNotImplemented},
    {L"PLUGINOPEN",      1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> PluginBuiltins() { return kPluginRows; }
