// tests/unit/builtin_call_test.cpp: the built-in call path keeps C++ exceptions inside: a handler that
// throws (here on purpose; in practice a library call deep inside one) ends the script with a fatal error
// instead of ending the process without a report.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "engine/builtin_args.h"
#include "engine/builtins.h"
#include "engine/script_engine.h"

namespace {

int ThrowingHandler(ScriptEngine&, ArgumentList&, Variant&) { throw std::out_of_range("position"); }

int PlainHandler(ScriptEngine&, ArgumentList&, Variant& result) {
    result.SetInt32(7);
    return kBuiltinDone;
}

const BuiltinRow kRows[] = {
    {L"PLAIN", 0, 0, PlainHandler},
    {L"THROWS", 0, 0, ThrowingHandler},
};

// NAME() as the tokens of a line.
TokenList CallTokens(int index) {
    TokenList tokens;
    tokens.push_back(Token::MakeInt32(TokenKind::Builtin, 0, index));
    tokens.emplace_back(TokenKind::LeftParen, 5);
    tokens.emplace_back(TokenKind::RightParen, 6);
    tokens.emplace_back(TokenKind::EndOfLine, 7);
    return tokens;
}

TEST(BuiltinCall, AnExceptionFromAHandlerBecomesAFatalError) {
    auto engine = std::make_unique<ScriptEngine>();
    engine->builtinRows = kRows;
    engine->silent = true;  // no report box in a test
    Variant result;
    TokenList plain = CallTokens(0);
    int pos = 0;
    EXPECT_EQ(CallBuiltin(*engine, plain, pos, result), 0);
    EXPECT_EQ(result.ToInt32(), 7);
    EXPECT_EQ(pos, 3);

    TokenList throwing = CallTokens(1);
    pos = 0;
    EXPECT_EQ(CallBuiltin(*engine, throwing, pos, result), 1);
    // The call path is usable again afterwards: the argument lists were given back.
    EXPECT_EQ(engine->argumentDepth, 0);
    pos = 0;
    EXPECT_EQ(CallBuiltin(*engine, plain, pos, result), 0);
}

}  // namespace
