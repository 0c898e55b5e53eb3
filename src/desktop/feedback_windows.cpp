// desktop/feedback_windows.cpp: built-ins of the splash, progress and tip windows family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kFeedbackRows[] = {
    // name                  min  max handler
    {L"PROGRESSOFF",       0,   0, BiNotImplemented},
    {L"PROGRESSON",        2,   6, BiNotImplemented},
    {L"PROGRESSSET",       1,   3, BiNotImplemented},
    {L"SPLASHIMAGEON",     2,   7, BiNotImplemented},
    {L"SPLASHOFF",         0,   0, BiNotImplemented},
    {L"SPLASHTEXTON",      2,  10, BiNotImplemented},
    {L"TOOLTIP",           1,   6, BiNotImplemented},
    {L"TRAYTIP",           3,   4, BiNotImplemented},
};
std::span<const BuiltinRow> FeedbackBuiltins() { return kFeedbackRows; }
