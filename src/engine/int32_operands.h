// engine/int32_operands.h: the operands the Int32 short steps of expressions and assignments read: a number
// token, or a plain variable holding an Int32, and a one-index subscript of a one-dimensional array. Each
// answers false for anything else, which the caller leaves to the general path.
#pragma once
#include <cstdint>

#include "engine/script_engine.h"

// The value of a plain variable's token (no subscripts follow it) when it holds an Int32, or null; errors
// and every other type are left to the general path, which reads the variable again.
[[gnu::always_inline]] inline const Variant* PlainInt32Variable(ScriptEngine& engine, Token& t) {
    if (t.kind != TokenKind::Variable || t.aux <= 0) return nullptr;
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, t.aux - 1, t.value.slot.localHint);
    return entry && entry->value->Type() == VariantType::Int32 ? entry->value : nullptr;
}

// The value of an Int32 number token or of a plain variable holding an Int32; false otherwise.
[[gnu::always_inline]] inline bool Int32Of(ScriptEngine& engine, Token& t, int32_t& value) {
    if (t.kind == TokenKind::Int32) {
        value = t.value.i32;
        return true;
    }
    const Variant* v = PlainInt32Variable(engine, t);
    if (!v) return false;
    value = v->RawInt32();
    return true;
}

// The subscript that the token index gives a one-dimensional array when Int32Of reads it and it lies inside
// the array; false otherwise.
[[gnu::always_inline]] inline bool SimpleIndex(ScriptEngine& engine, Token& index, const Variant& array,
                                               int32_t& subscript) {
    if (array.Type() != VariantType::Array || !Int32Of(engine, index, subscript)) return false;
    const ArrayObject& a = array.Array();
    return a.DimensionCount() == 1 && uint32_t(subscript) < uint32_t(a.DimensionSize(0));
}

// The value of "$var[index]" at pos (an element that SimpleIndex finds, holding an Int32); false otherwise.
[[gnu::always_inline]] inline bool Int32ElementOf(ScriptEngine& engine, TokenList& tokens, int pos,
                                                  int32_t& value) {
    Token& var = tokens[size_t(pos)];
    if (var.aux <= 0) return false;
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, var.aux - 1, var.value.slot.localHint);
    int32_t subscript;
    if (!entry || !SimpleIndex(engine, tokens[size_t(pos) + 2], *entry->value, subscript)) return false;
    const Variant& element = entry->value->Array().Read(subscript);
    if (element.Type() != VariantType::Int32) return false;
    value = element.RawInt32();
    return true;
}
