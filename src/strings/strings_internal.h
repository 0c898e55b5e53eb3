// strings/strings_internal.h: helpers shared by the files of the strings family; no other folder
// includes this.
#pragma once
#include <string_view>
#include <vector>

#include "engine/variant.h"

// A one-dimensional array of the texts, or of one empty text when there are none; Int32 0 when the
// array would be larger than arrays may be.
Variant MakeTextArray(const std::vector<std::wstring_view>& items);
