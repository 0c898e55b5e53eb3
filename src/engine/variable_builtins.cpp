// engine/variable_builtins.cpp: built-ins of the variables and arrays family.
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"

// UBOUND(array [, dimension]): the size of a dimension (1 by default), or with dimension 0 the number of
// dimensions. 0 with @error 1 for a non-array, 0 with @error 2 for a dimension the array does not have.
static int BiUBound(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const Variant& value = args[0];
    if (value.Type() != VariantType::Array) return BuiltinFail(engine, result, 1);
    const ArrayObject& array = value.Array();
    int32_t dimension = ArgOptInt32(args, 1, 1);
    int32_t size = 0;
    if (dimension == 0)
        size = array.DimensionCount();
    else if (dimension >= 1 && dimension <= array.DimensionCount())
        size = array.DimensionSize(dimension - 1);
    if (size == 0) return BuiltinFail(engine, result, 2);
    result.SetInt32(size);
    return kBuiltinDone;
}

static const BuiltinRow kVariableRows[] = {
    // name           min  max handler
    {L"UBOUND",     1,   2, BiUBound},
};
std::span<const BuiltinRow> VariableBuiltins() { return kVariableRows; }
