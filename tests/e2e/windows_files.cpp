// A helper of the end-to-end suite, built for Windows: it does to a file what another program or
// the user would, with the Win32 calls, for the cases that run kestrin.exe under Wine.
//
//   hold <share> <path>          opens the file for reading with a share mode (none, read,
//                                read-write, all), prints "held" and keeps it open until its
//                                standard input ends
//   hold-for-writing <share> <path>  the same, open for writing, as a program that writes it does
//   attributes <path>            prints the file's attributes in hexadecimal (0x26)
//   set-attributes <hex> <path>  sets them
//   link <link> <target>         makes a symbolic link to a file
//   short <path>                 prints the short (8.3) form of an existing path
//   turn <folder>                takes the folder's turn as a run of kestrin.exe that replaces
//                                files there does (the mutex named after the folder's volume
//                                and file index), prints "held" and keeps it until its standard
//                                input ends
//   open-turn <folder>           opens that mutex without taking it, as a run that is about to
//                                wait for the turn has it, prints "held" and keeps it open until
//                                its standard input ends
//   ctrl-c <out> <err> <program> [<argument>...]
//                                starts the program on a console of this helper's own, with its
//                                standard output and error in the files out and err, prints
//                                "started", sends the console a Ctrl-C when a line comes on the
//                                helper's standard input, and prints the program's exit code
//                                ("exit 0xC000013A") once it ends (killed after 20 s)
//
// Paths are UTF-8. The exit code is 0, or 1 with the system's error number on standard error.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring &wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

int Failed(const char *what) {
  std::fprintf(stderr, "%s: error %lu\n", what, GetLastError());
  return 1;
}

DWORD ShareMode(const std::wstring &name) {
  if (name == L"read")
    return FILE_SHARE_READ;
  if (name == L"read-write")
    return FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (name == L"all")
    return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return 0;
}

// Until the standard input ends.
void WaitForInput() {
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
         read > 0) {
  }
}

// Ctrl-C on the console reaches the program and this helper; the helper carries on.
BOOL WINAPI IgnoreCtrlC(DWORD event) {
  return event == CTRL_C_EVENT;
}

std::wstring Quoted(const std::wstring &word) {
  return L"\"" + word + L"\"";
}

int CtrlC(wchar_t **args, int count) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  if (!AllocConsole())
    return Failed("AllocConsole");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto file = [&](const wchar_t *path, DWORD access, DWORD creation) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  start.hStdOutput = file(args[2], GENERIC_WRITE, CREATE_ALWAYS);
  start.hStdError = file(args[3], GENERIC_WRITE, CREATE_ALWAYS);
  wchar_t program[MAX_PATH];
  if (GetFullPathNameW(args[4], MAX_PATH, program, nullptr) == 0)
    return Failed("GetFullPathNameW");
  std::wstring line = Quoted(program);
  for (int i = 5; i < count; ++i)
    line += L" " + Quoted(args[i]);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process))
    return Failed("CreateProcessW");
  SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
  const auto say = [output](const std::string &text) {
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
  say("started\n");
  char buffer[256];
  DWORD read = 0;
  if (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0 &&
      !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    return Failed("GenerateConsoleCtrlEvent");
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  char text[32];
  std::snprintf(text, sizeof text, "exit 0x%lX\n", exitCode);
  say(text);
  return 0;
}

} // namespace

int main() {
  int count = 0;
  wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3)
    return 2;
  const std::wstring command = args[1];
  if (command == L"ctrl-c" && count >= 5)
    return CtrlC(args, count);
  if ((command == L"hold" || command == L"hold-for-writing") && count == 4) {
    const DWORD access = command == L"hold" ? GENERIC_READ : GENERIC_WRITE;
    const HANDLE file = CreateFileW(args[3], access, ShareMode(args[2]), nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return Failed("CreateFileW");
    std::printf("held\n");
    std::fflush(stdout);
    WaitForInput();
    CloseHandle(file);
    return 0;
  }
  if ((command == L"turn" || command == L"open-turn") && count == 3) {
    const HANDLE folder =
        CreateFileW(args[2], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (folder == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(folder, &info))
      return Failed("GetFileInformationByHandle");
    CloseHandle(folder);
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const std::wstring name = L"Local\\kestrin-replace-" +
                              std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                              std::to_wstring(index);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    const bool take = command == L"turn";
    if (mutex == nullptr || (take && WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED))
      return Failed("CreateMutexW");
    std::printf("held\n");
    std::fflush(stdout);
    WaitForInput();
    if (take)
      ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
  }
  if (command == L"attributes" && count == 3) {
    const DWORD attributes = GetFileAttributesW(args[2]);
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return Failed("GetFileAttributesW");
    std::printf("0x%lX\n", attributes);
    return 0;
  }
  if (command == L"set-attributes" && count == 4) {
    const DWORD attributes = static_cast<DWORD>(std::wcstoul(args[2], nullptr, 16));
    return SetFileAttributesW(args[3], attributes) ? 0 : Failed("SetFileAttributesW");
  }
  if (command == L"link" && count == 4)
    return CreateSymbolicLinkW(args[2], args[3], 0) ? 0 : Failed("CreateSymbolicLinkW");
  if (command == L"short" && count == 3) {
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(args[2], shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
      return Failed("GetShortPathNameW");
    std::printf("%s\n", Utf8(std::wstring(shortPath, length)).c_str());
    return 0;
  }
  return 2;
}
