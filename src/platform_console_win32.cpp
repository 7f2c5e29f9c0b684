// The process and its console on Windows: code pages, the standard streams, the console window.
#include "platform.h"
#include "platform_win32.h"

#include <cstdio>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <io.h>

namespace ks {

namespace {

// The tool's 8-bit texts as UTF-8, for the letters of a console window.
std::string FromCodePage(std::string_view text, UINT codePage) {
  std::wstring wide;
  if (!ToWide(text, codePage, MB_ERR_INVALID_CHARS, wide))
    ToWide(text, codePage, 0, wide);
  return FromWide(wide, CP_UTF8, 0, nullptr);
}

HANDLE StandardHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

} // namespace

// The program's name is taken apart first: up to the next quote when it begins with one, else
// up to a blank, and its backslashes are its own. Then blanks outside quotes part the words; a
// quote that an odd number of backslashes precedes is a letter, and backslashes before a quote
// count half. In a run of quotes each one moves the count of open quotes on, and the third
// gives a quote letter and closes: "" inside quotes is a quote letter that ends the quoting.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    at = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !blank(line[at]))
      ++at;
  }
  std::vector<std::wstring> words;
  for (;;) {
    while (at < line.size() && blank(line[at]))
      ++at;
    if (at == line.size())
      return words;
    std::wstring word;
    int quotes = 0; // 1 inside quotes
    while (at < line.size() && (quotes != 0 || !blank(line[at]))) {
      std::size_t backslashes = 0;
      while (at + backslashes < line.size() && line[at + backslashes] == L'\\')
        ++backslashes;
      if (backslashes > 0) {
        const bool beforeQuote = at + backslashes < line.size() && line[at + backslashes] == L'"';
        word.append(beforeQuote ? backslashes / 2 : backslashes, L'\\');
        at += backslashes;
        if (!beforeQuote)
          continue;
        if (backslashes % 2 == 1) {
          word += L'"';
          ++at;
        }
      } else if (line[at] != L'"') {
        word += line[at++];
        continue;
      }
      for (; at < line.size() && line[at] == L'"'; ++at)
        if (++quotes == 3) {
          word += L'"';
          quotes = 0;
        }
      if (quotes == 2)
        quotes = 0;
    }
    words.push_back(std::move(word));
  }
}

// --- the process and its console

const std::string_view ConsoleLineEnd = "\r\n";
const std::string_view PathSeparators = "\\/:"; // "C:x.bod" lies in the folder "C:"
const bool SlashHelp = true;

// Binary mode: every line brings its own CR LF, and no byte may change on its way out.
void PreparePlatform() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The ANSI argv would have turned a letter outside the code page into another one, or "?".
// An argument that is no valid UTF-16 keeps U+FFFD, which names no file.
std::vector<std::string> CommandLine(int, char **) {
  std::vector<std::string> args;
  for (const std::wstring &word : SplitCommandLine(GetCommandLineW())) {
    std::string arg;
    if (!Utf8FromWide(word, arg))
      arg = FromWide(word, CP_UTF8, 0, nullptr);
    args.push_back(arg);
  }
  return args;
}

// The console shows the error stream in the OEM code page; the texts are in the ANSI one. As
// USER32's CharToOemBuffA converts, best fit included, to as many bytes as the text has.
std::string ErrorStreamText(std::string_view text) {
  std::wstring wide;
  ToWide(text, CP_ACP, 0, wide);
  std::string oem(text);
  if (!wide.empty())
    WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), oem.data(),
                        static_cast<int>(oem.size()), nullptr, nullptr);
  return oem;
}

// No best fit: a letter that the code page lacks shows as "?", not as a look-alike.
std::string AnsiText(std::string_view utf8) {
  std::wstring wide;
  if (!WideFromUtf8(utf8, wide))
    ToWide(utf8, CP_UTF8, 0, wide);
  return FromWide(wide, CP_ACP, WC_NO_BEST_FIT_CHARS, "?");
}

std::string TextFromAnsi(std::string_view ansi) {
  return FromCodePage(ansi, CP_ACP);
}

std::string RussianText(std::string_view utf8) {
  std::wstring wide;
  WideFromUtf8(utf8, wide);
  return FromWide(wide, 1251, 0, "?");
}

namespace {

// A pipe whose reader has gone is no error (Wine says that it is not connected).
SysError WriteFailure() {
  const DWORD error = GetLastError();
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
    return 0;
  return error != 0 ? error : ERROR_WRITE_FAULT;
}

} // namespace

// A console window gets the letters themselves; a file or a pipe gets the bytes.
SysError WriteStandard(StdStream stream, std::string_view bytes, std::string_view shown) {
  const HANDLE handle = StandardHandle(stream);
  std::wstring wide;
  if (IsConsole(handle) && ToWide(shown, CP_UTF8, 0, wide)) {
    for (std::wstring_view rest = wide; !rest.empty();) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), Chunk(std::min<std::size_t>(rest.size(), 8192)),
                         &written, nullptr) ||
          written == 0)
        return WriteFailure();
      rest.remove_prefix(written);
    }
    return 0;
  }
  std::FILE *file = stream == StdStream::Output ? stdout : stderr;
  SetLastError(0);
  const bool put = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0;
  std::clearerr(file);
  return put && flushed ? 0 : WriteFailure();
}

TConsoleState OwnConsole() {
  DWORD processes[2];
  return {GetConsoleProcessList(processes, 2), IsConsole(GetStdHandle(STD_INPUT_HANDLE)),
          IsConsole(GetStdHandle(STD_OUTPUT_HANDLE))};
}

void WaitForEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  wchar_t typed[256];
  DWORD read = 0;
  while (ReadConsoleW(input, typed, 256, &read, nullptr) && read > 0)
    if (std::wstring_view(typed, read).find(L'\r') != std::wstring_view::npos ||
        std::wstring_view(typed, read).find(L'\n') != std::wstring_view::npos)
      return;
}

// SHELL32 is loaded only here, when a file is to be opened: importing it costs every start.
bool OpenWithDefaultProgram(const std::string &path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide))
    return false;
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell)
    return false;
  using TShellExecute = HINSTANCE(WINAPI *)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  const auto execute = reinterpret_cast<TShellExecute>(
      reinterpret_cast<void *>(GetProcAddress(shell, "ShellExecuteW")));
  // ShellExecute's result above 32 means the file was handed to its program.
  const bool opened =
      execute && reinterpret_cast<INT_PTR>(
                     execute(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  FreeLibrary(shell);
  return opened;
}

// A path that does not fit fills the buffer exactly; the system's paths end at 32767 characters.
const std::string_view ProgramName = "kestrin.exe";

SysError ExePath(std::string &path) {
  SetLastError(0);
  const std::wstring wide = Filled<wchar_t>(
      [](wchar_t *into, DWORD size) { return GetModuleFileNameW(nullptr, into, size); });
  if (wide.empty())
    return GetLastError() != 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  return Utf8FromWide(wide, path) ? 0 : ERROR_NO_UNICODE_TRANSLATION;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

unsigned long ProcessId() {
  return GetCurrentProcessId();
}

unsigned UsableProcessors() {
  return std::thread::hardware_concurrency();
}

} // namespace ks
