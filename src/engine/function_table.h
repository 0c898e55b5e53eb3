// engine/function_table.h: the user functions found in the script, built once before it runs.
// Lookups by name binary-search a sorted index once there are enough functions to make it pay.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/kstring.h"

class LineStore;
class ScriptEngine;

struct UserFunction {
    KString name;         // upper case
    int32_t funcLine;     // line index of the Func line
    int32_t maxArgs;      // number of parameters
    int32_t minArgs;      // parameters before the first one with a default
    int32_t endFuncLine;  // line index of the EndFunc line
};

class FunctionTable {
public:
    // Scans every Func line; reports the first problem and returns false.
    bool Scan(ScriptEngine& engine);
    // The function of an upper-case name, or null.
    const UserFunction* Find(std::wstring_view upperName) const;
    const std::vector<UserFunction>& All() const { return functions_; }

private:
    std::vector<UserFunction> functions_;
    std::vector<int> sorted_;  // indices into functions_ by ascending name, built with 6 or more
};
