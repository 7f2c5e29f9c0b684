// The Windows calls' own helpers, apart so that their tests can reach them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// UTF-8 and UTF-16 both ways; false for a malformed input, which is never patched into a
// look-alike that could name another file.
bool WideFromUtf8(std::string_view utf8, std::wstring &wide);
bool Utf8FromWide(std::wstring_view wide, std::string &utf8);

// A full path in the form that passes the limit of 260 characters: "\\?\C:\..." or
// "\\?\UNC\server\share\...".
std::wstring LongPath(std::wstring_view full);

// The arguments after the program's name, split by the rules of CommandLineToArgvW (SHELL32),
// whose import alone would cost every start some milliseconds under Wine.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

} // namespace ks
