// strings/string_format.h: the formatting engine of STRINGFORMAT, callable without a script so that its
// splitting of format strings can be tested on its own.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "engine/variant.h"

// Copies format, replacing each escape (\\ \n \r \t), each "%%" and each conversion specification in
// turn; a specification takes the next value and is dropped when none is left.
std::wstring FormatText(std::wstring_view format, std::span<const Variant> values);
