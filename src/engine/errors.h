// engine/errors.h: message ids of the string table and the four forms of fatal-error report.
// Only the first fatal error of a run is ever shown; later ones are swallowed by the stopping state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

enum class ErrorId : int32_t {
    TrayPausedPrefix = 101,
    Caption = 102,
    StackCorrupted = 103,
    BadFunc = 105,
    MissingRightParen = 107,
    NoOperation = 108,
    UnbalancedBrackets = 109,
    BadExpression = 110,
    BadCall = 111,
    WrongArgCount = 112,
    ReDimNotArray = 113,
    IllegalTextAtEnd = 114,
    IfWithoutEndIf = 115,
    ElseWithoutIf = 116,
    EndIfWithoutIf = 117,
    TooManyElse = 118,
    WhileWithoutWEnd = 119,
    WEndWithoutWhile = 120,
    UndeclaredVariable = 121,
    BadArrayIndex = 122,
    BadArrayVariable = 123,
    SubscriptOnNonArray = 124,
    TooManySubscripts = 125,
    DimWithoutSubscripts = 126,
    NoVariableGiven = 127,
    NoStatementForAssign = 128,
    WrongKeywordAtStart = 129,
    ArrayTooBig = 130,
    FuncWithoutEndFunc = 131,
    DuplicateFunction = 132,
    UnknownFunction = 133,
    UnknownMacro = 134,
    NoProcessList = 136,
    MissingSeparatorAfterKeyword = 137,
    BadDllStructElement = 138,
    UnknownOption = 139,
    NoInternetLibrary = 140,
    StructWithoutEndStruct = 141,
    TooManyOpenFiles = 142,
    ContinueLoopWithoutLoop = 143,
    BadFileFilter = 144,
    ReservedVariableInCall = 145,
    DoWithoutUntil = 146,
    UntilWithoutDo = 147,
    BadFor = 148,
    NextWithoutFor = 149,
    LoopStatementOutsideLoop = 150,
    ForWithoutNext = 151,
    CaseWithoutSelect = 152,
    EndSelectWithoutSelect = 153,
    RecursionTooDeep = 154,
    CannotMakeStatic = 155,
    StaticToRegular = 156,
    BadEnum = 157,
    KeywordAfterThen = 159,
    SelectWithoutEndSelect = 160,
    IfWithoutThen = 161,
    BadStruct = 162,
    AssignToConstant = 163,
    VariableToConstant = 164,
    WithNeedsObject = 165,
    UnsupportedDllType = 166,
    MemberOutsideWith = 167,
    NestedWith = 168,
    NotAnObject = 169,
    ObjectActionFailed = 170,
    DeclaredTwice = 171,
    BadReDimInit = 172,
    ArrayMisused = 173,
    RedeclareConstant = 174,
    RedeclareParameter = 175,
    ConstantByRef = 176,
    InitWithItself = 177,
    ParameterMisused = 178,
    EndSwitchWithoutSwitch = 179,
    SwitchWithoutEndSwitch = 180,
    ContinueCaseWithoutSelect = 181,
    AssertionFailed = 182,
    InvalidFunctionOrParameter = 184,
    ReservedExitCode = 185,
    CannotParseLine = 5000,
    CannotOpenScript = 5001,
    UnterminatedString = 5002,
    BadName = 5003,
    MissingSeparator = 5004,
};

// Exit codes of error exits with SetExitCode on start here; Exit may not use this range then.
constexpr int32_t kErrorExitCodeBase = 0x7FFFF000;

// Text of a message id from the string-table resource ("" for ids without text).
std::wstring LoadMessage(ErrorId id);

// Writes a report line to standard output in the ANSI code page.
void WriteStdOutText(std::wstring_view text);

// Shows a load error of the source reader (file and line context as given; fileName may be empty).
void ReportLoadError(bool errorStdOut, std::wstring_view fileName, int lineNumber, std::wstring_view message,
                     std::wstring_view lineText);
// Shows that no script could be found in a compiled-script container.
void ReportScriptOpenError(bool errorStdOut);
