// engine/builtins.h: the one sorted table of built-in functions, assembled from the family tables.
// The lexer resolves names to indices once; calls then index the table directly.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

class ScriptEngine;
class Variant;
struct ArgumentList;

// Returns kBuiltinDone, or non-zero after the handler has reported a fatal error.
using BuiltinHandler = int (*)(ScriptEngine& engine, ArgumentList& args, Variant& result);
constexpr int kBuiltinDone = 0;

struct BuiltinRow {
    const wchar_t* name;  // upper case
    int16_t minArgs;
    int16_t maxArgs;
    BuiltinHandler handler;
};

// Index of an upper-case built-in name in the sorted table, or -1.
int FindBuiltin(std::wstring_view upperName);
// Row of a valid index.
const BuiltinRow& BuiltinAt(int index);
// Number of rows (398).
int BuiltinCount();

// Handler of a built-in whose family is not written yet: stops the script with a fatal error that
// names the built-in, so that no script ever sees a made-up result.
int BiNotImplemented(ScriptEngine& engine, ArgumentList& args, Variant& result);

// A family's rows with the name the unit test reports them by.
struct BuiltinFamily {
    const char* name;
    std::span<const BuiltinRow> (*rows)();
};
// Every family, in table-assembly order.
std::span<const BuiltinFamily> BuiltinFamilies();
