// host/command_line.h: splits the command line the way scripts see it in CMDLINE: quotes group,
// a doubled quote is a literal quote inside quotes, no backslash escapes, arguments cut at 4096.
#pragma once
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kMaxArgumentChars = 4096;

class CommandLine {
public:
    explicit CommandLine(std::wstring_view text);
    const std::wstring& Raw() const { return raw_; }
    const std::vector<std::wstring>& Arguments() const { return args_; }

private:
    std::wstring raw_;
    std::vector<std::wstring> args_;
};
