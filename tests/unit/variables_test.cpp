// tests/unit/variables_test.cpp: the variable tables behind the scopes: lookup modes across local and
// global tables, aliases that own nothing, static keys per scope identity, and values that keep their
// address while tables grow (aliases point at them).
#include <gtest/gtest.h>

#include <string>

#include "engine/variables.h"

namespace {

Variant Str(const wchar_t* text) { return Variant::FromString(text); }
std::wstring Text(const Variant& v) { return v.ToText().str(); }

TEST(NameTable, InternsOnce) {
    NameTable names;
    int a = names.Intern(L"COUNT");
    int b = names.Intern(L"TOTAL");
    EXPECT_NE(a, b);
    EXPECT_EQ(names.Intern(L"COUNT"), a);
    EXPECT_EQ(names.Text(b).str(), L"TOTAL");
}

TEST(VariableStore, LookupModesAcrossScopes) {
    VariableStore vars;
    int g = vars.names.Intern(L"G");
    int x = vars.names.Intern(L"X");
    vars.Create(LookupMode::Any, g, 0, Str(L"global"));  // depth 0: the global table
    ASSERT_NE(vars.FindGlobal(g), nullptr);

    vars.PushScope(57);
    EXPECT_EQ(vars.ScopeIdentity(), 57);
    EXPECT_NE(vars.Lookup(LookupMode::Any, g), nullptr);  // falls through to the global table
    EXPECT_EQ(vars.Lookup(LookupMode::Local, g), nullptr);  // the local scope only
    vars.Create(LookupMode::Local, g, 0, Str(L"local"));  // shadows the global
    EXPECT_EQ(Text(*vars.Lookup(LookupMode::Any, g)->value), L"local");
    EXPECT_EQ(Text(*vars.Lookup(LookupMode::Global, g)->value), L"global");
    vars.Create(LookupMode::Any, x, kVarConstant | kVarAlias, Variant::FromInt32(1));
    EXPECT_EQ(vars.FindLocal(x)->flags, kVarConstant);  // only the upper byte is kept
    vars.PopScope();

    EXPECT_EQ(Text(*vars.Lookup(LookupMode::Any, g)->value), L"global");
    EXPECT_EQ(vars.Lookup(LookupMode::Any, x), nullptr);
    EXPECT_EQ(vars.ScopeIdentity(), 0);
}

TEST(VariableStore, DeclareOverwritesInTheChosenTable) {
    VariableStore vars;
    int v = vars.names.Intern(L"V");
    vars.Declare(LookupMode::Global, kVarConstant, Variant::FromInt32(1), v);
    vars.Declare(LookupMode::Global, 0, Variant::FromInt32(2), v);
    EXPECT_EQ(vars.FindGlobal(v)->value->ToInt32(), 2);
    EXPECT_TRUE(vars.FindGlobal(v)->IsConstant());  // an existing entry keeps its flags
}

TEST(VariableStore, AliasesOwnNothingAndValuesKeepTheirAddress) {
    VariableStore vars;
    int target = vars.names.Intern(L"TARGET");
    Variant* value = &vars.Create(LookupMode::Global, target, 0, Variant::FromInt32(5));
    for (int i = 0; i < 1000; ++i)  // the global table grows many times over
        vars.Create(LookupMode::Global, vars.names.Intern(L"V" + std::to_wstring(i)), 0, Variant());
    EXPECT_EQ(vars.FindGlobal(target)->value, value);

    int param = vars.names.Intern(L"PARAM");
    EXPECT_FALSE(vars.BindAlias(param, value, kVarParameter, true));  // no local scope at depth 0
    vars.PushScope(10);
    EXPECT_FALSE(vars.BindAlias(param, nullptr, kVarParameter, true));
    ASSERT_TRUE(vars.BindAlias(param, value, kVarParameter, true));
    VariableEntry* alias = vars.FindLocal(param);
    EXPECT_EQ(alias->flags, kVarParameter | kVarAlias);
    alias->value->SetInt32(6);
    vars.PopScope();  // must not free the caller's value
    EXPECT_EQ(vars.FindGlobal(target)->value->ToInt32(), 6);

    vars.PushScope(11);  // a reused scope starts empty
    EXPECT_EQ(vars.FindLocal(param), nullptr);
    vars.PopScope();
}

TEST(VariableStore, StaticsAreKeptPerScopeIdentity) {
    VariableStore vars;
    int count = vars.names.Intern(L"COUNT");
    EXPECT_EQ(vars.FindStatic(57, count), nullptr);
    Variant* first = vars.CreateStatic(57, count);
    EXPECT_EQ(first->Type(), VariantType::String);
    first->SetInt32(3);
    EXPECT_EQ(vars.FindStatic(57, count), first);
    EXPECT_EQ(vars.FindStatic(58, count), nullptr);  // an event handler's identity is another scope
    EXPECT_NE(vars.CreateStatic(0, count), first);
    EXPECT_EQ(vars.CreateStatic(57, count), first);
    EXPECT_EQ(first->ToInt32(), 3);
}

}  // namespace
