#include "ks_utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace ks {

namespace {

constexpr std::size_t MaxText = 255;

std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
    text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

void Console::Line(std::string_view text) {
  out_ << text << ConsoleLineEnd;
  out_.flush();
}

// --- text routines

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

std::string CutText(std::string_view text) {
  return std::string(text.substr(0, MaxText));
}

std::string CleanValue(std::string_view text) {
  text = text.substr(0, text.find(';'));
  std::string cleaned;
  for (char c : text)
    if (c != '"' && c != ' ')
      cleaned += c;
  return std::string(TrimControl(cleaned));
}

IntConversion ConvertInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ')
    ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    negative = text[pos++] == '-';

  bool hex = false;
  if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }

  // Hexadecimal may use all 32 bits; decimal must fit the signed range with its sign.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (pos < text.size()) {
    const int digit =
        hex ? HexDigit(text[pos])
            : (std::isdigit(static_cast<unsigned char>(text[pos])) ? text[pos] - '0' : -1);
    if (digit < 0)
      break;
    const std::uint64_t next = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (next > limit)
      break;
    value = next;
    ++digits;
    ++pos;
  }

  IntConversion result;
  result.Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  result.Ok = digits > 0 && pos == text.size();
  if (result.Ok && negative)
    result.Value = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
  return result;
}

std::optional<double> ConvertFloat(std::string_view text) {
  std::size_t pos = 0;
  auto digitsFrom = [&] {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
      ++pos;
    return pos - start;
  };
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    ++pos;
  std::size_t mantissa = digitsFrom();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissa += digitsFrom();
  }
  if (mantissa == 0)
    return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
      ++pos;
    if (digitsFrom() == 0)
      return std::nullopt;
  }
  if (pos != text.size())
    return std::nullopt;

  // from_chars takes no "+" and never looks at the locale.
  std::string_view number = text;
  if (number.front() == '+')
    number.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size())
    return std::nullopt;
  return value;
}

bool ParseIntList(std::string_view text, int count, std::int32_t *values) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos && i + 1 < count)
      return false;
    const std::string_view item =
        comma == std::string_view::npos ? text.substr(pos) : text.substr(pos, comma - pos);
    const IntConversion number = ConvertInt(item);
    if (!number.Ok)
      return false;
    values[i] = number.Value;
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
  }
  return true;
}

TSelectMode ParseMode(std::string_view text) {
  std::string word(TrimControl(text));
  std::transform(word.begin(), word.end(), word.begin(), UpperAscii);
  if (word == "OFF" || word == "ON")
    return smOnOff;
  if (word == "STD")
    return smStd;
  if (word == "MAP")
    return smMap;
  if (word == "ALL")
    return smAll;
  return smNone;
}

std::int32_t LimitTo(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low)
    return low;
  if (value > high)
    return high;
  return value;
}

std::string PadLeft(std::string_view text, std::size_t width, char fill) {
  std::string padded(text);
  if (padded.size() < width)
    padded.insert(0, width - padded.size(), fill);
  return padded;
}

std::string ByteToHex(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t dot = path.find_last_of(".\\:/");
  std::string result(path);
  if (dot != std::string_view::npos && path[dot] == '.')
    result.resize(dot);
  return result + std::string(ext);
}

// --- settings file

IniFile::IniFile(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    line = TrimControl(line);
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos)
        section = std::string(TrimControl(line.substr(1, close - 1)));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    std::string_view value = TrimControl(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    entries_.push_back(
        {section, std::string(TrimControl(line.substr(0, equals))), std::string(value)});
  }
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  for (const Entry &entry : entries_)
    if (SameIgnoringCase(entry.Section, section) && SameIgnoringCase(entry.Key, key))
      return entry.Value;
  return std::string(fallback);
}

namespace {

// Reads one list key of the section "system"; a bad value stops the run.
template <int Count>
std::array<std::int32_t, Count> ReadList(const IniFile &file, const char *key,
                                         const char *fallback) {
  std::array<std::int32_t, Count> values{};
  if (!ParseIntList(CleanValue(CutText(file.ReadString("system", key, fallback))), Count,
                    values.data()))
    throw FatalError(std::string("Error in param \"") + key + "\"");
  return values;
}

TRange ReadRange(const IniFile &file, const char *key, const char *fallback, TRange lowLimits,
                 TRange highLimits) {
  const auto v = ReadList<2>(file, key, fallback);
  return {LimitTo(v[0], lowLimits.Min, lowLimits.Max),
          LimitTo(v[1], highLimits.Min, highLimits.Max)};
}

constexpr std::int32_t Million = 1000000;

TShift ReadShift(const IniFile &file, const char *key, const char *fallback) {
  const auto v = ReadList<2>(file, key, fallback);
  return {LimitTo(v[0], -Million, Million), LimitTo(v[1], -Million, Million)};
}

TOffset ReadOffset(const IniFile &file, const char *key, const char *fallback) {
  const auto v = ReadList<3>(file, key, fallback);
  return {LimitTo(v[0], -Million, Million), LimitTo(v[1], -Million, Million),
          LimitTo(v[2], -Million, Million)};
}

std::string ReadClean(const IniFile &file, const char *key, const char *fallback) {
  return CleanValue(CutText(file.ReadString("system", key, fallback)));
}

} // namespace

TConfig ReadSettings(const IniFile &file, std::string_view mapPath, Console &console) {
  TConfig config;
  TSettings &s = config.Settings;

  // Paths keep their full length; every other value is cut to 255 characters.
  s.OutFile = CleanValue(file.ReadString("system", "OutFile", ""));
  if (s.OutFile.empty())
    s.OutFile = ChangeFileExt(mapPath, ".bod");

  s.Debug = 0;
  const std::string debug = ReadClean(file, "Debug", "0");
  if (!debug.empty()) {
    const IntConversion number = ConvertInt(debug);
    if (!number.Ok)
      console.Line(DebugWarningText() + " " + debug);
    s.Debug = number.Value;
  }

  const auto galaxy = ReadList<2>(file, "Galaxy", "24, 20");
  s.GalaxyCols = LimitTo(galaxy[0], 1, MaxCols);
  s.GalaxyRows = LimitTo(galaxy[1], 1, MaxRows);
  s.SizeX = ReadRange(file, "SizeX", "-36500, 190200", {-2 * Million, 0}, {0, 2 * Million});
  s.SizeY = ReadRange(file, "SizeY", "-84000, 54000", {-2 * Million, 0}, {0, 2 * Million});
  s.SizeZ = ReadRange(file, "SizeZ", "-9000, 24400", {-Million, Million}, {-Million, Million});
  s.BoxMode = ParseMode(ReadClean(file, "Box", "All"));
  s.TitleMode = ParseMode(ReadClean(file, "Title", "On"));
  s.TtlShiftX = ReadShift(file, "TtlShiftX", "100, 0");
  s.TtlShiftY = ReadShift(file, "TtlShiftY", "3200, -700");
  s.TtlShiftZ = ReadShift(file, "TtlShiftZ", "1200, 0");

  const std::string rotate = ReadClean(file, "TtlRotate", "0.02");
  const std::optional<double> rotation = ConvertFloat(rotate);
  if (!rotation)
    throw RunError("EConvertError", "'" + rotate + "' is not a valid floating point value");
  s.TtlRotate = *rotation;

  s.GateMode = ParseMode(ReadClean(file, "Gate", ""));
  s.GateL = ReadOffset(file, "GateL", "-3600, 0, -300");
  s.GateR = ReadOffset(file, "GateR", "3600, 0, -300");
  s.GateU = ReadOffset(file, "GateU", "0, 3600, -300");
  s.GateD = ReadOffset(file, "GateD", "0, -3600, -300");

  const std::string stdMap = ReadClean(file, "StdMap", "");
  if (!stdMap.empty())
    ReadStdMap(file, stdMap, config.StdMapCells);

  // A path, like OutFile, so it keeps its full length.
  s.Preview = CleanValue(file.ReadString("system", "Preview", ""));
  return config;
}

void ReadStdMap(const IniFile &file, std::string_view section, TStdMapCells &cells) {
  for (int row = 1; row <= MaxRows; ++row) {
    const std::string key = PadLeft(std::to_string(row), 2, '0');
    const std::string value = CutText(file.ReadString(section, key, ""));
    const auto fail = [&] {
      return FatalError("Error into section " + std::string(section) + ", str = " + key + " : \"" +
                        value + "\"");
    };
    if (value.size() != MaxCols)
      throw fail();
    for (int col = 1; col <= MaxCols; ++col) {
      const char c = value[static_cast<std::size_t>(col - 1)];
      if (c == ' ')
        continue;
      const bool upperHex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      if (!upperHex)
        throw fail();
      cells(row, col) = 0x40 | HexDigit(c);
    }
  }
}

// --- files

std::string FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// --- platform: everything that differs between systems stays below

} // namespace ks

// The system headers come last so that their macros cannot reach the portable code above.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile // the system's own function of that name, not ours

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Older C libraries lack the name; kernels before 5.14 refuse the request.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace ks {

#ifdef _WIN32
const std::string_view ConsoleLineEnd = "\r\n";

// The Russian text in Windows-1251, its own code page, whatever the system's code page is.
std::string DebugWarningText() {
  return "Error : \xEE\xF8\xE8\xE1\xEA\xE0 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xE0 \"Debug\":";
}

// Binary mode: every line brings its own CR LF, and no byte may change on its way out. No
// system dialog may hold up a run (a drive without a disk, a crash): the console says it all.
void PreparePlatform() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// The console shows the error stream in the OEM code page; the texts are in the ANSI one.
std::string ErrorStreamText(std::string_view text) {
  std::string oem(text);
  if (!oem.empty())
    CharToOemBuffA(oem.data(), oem.data(), static_cast<DWORD>(oem.size()));
  return oem;
}

// A path that does not fit fills the buffer exactly; the system's paths end at 32767 characters.
std::string ExePath() {
  for (std::string path(MAX_PATH, '\0'); path.size() <= 65536; path.resize(path.size() * 2)) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      break;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
  }
  return "kestrin.exe";
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

bool IsExistingFile(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

namespace {

std::string FullPath(const std::string &path) {
  std::string full(MAX_PATH, '\0');
  DWORD length =
      GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  }
  if (length == 0 || length >= full.size())
    return path;
  full.resize(length);
  return full;
}

// The system's text without its line end and full stop, as the report adds the full stop.
std::string SystemText(DWORD error) {
  char *buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
  std::string text =
      length != 0 ? std::string(buffer, length) : "System error " + std::to_string(error);
  LocalFree(buffer);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

RunError FileError(const char *kind, const char *verb, const std::string &path, DWORD error) {
  return RunError(kind, std::string("Cannot ") + verb + " file \"" + FullPath(path) + "\". " +
                            SystemText(error));
}

// ReadFile and WriteFile take a 32-bit count.
DWORD Chunk(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

} // namespace

std::optional<std::string> ReadFileIfExists(const std::string &path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return ReadWholeFile(path);
}

std::string ReadWholeFile(const std::string &path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw FileError("EFOpenError", "open", path, GetLastError());
  const auto fail = [&](DWORD error) {
    CloseHandle(file);
    return FileError("EFOpenError", "open", path, error);
  };
  // Only files on a disk are read, so that a console or a pipe cannot stall the run.
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK)
    throw fail(ERROR_INVALID_PARAMETER);
  if (!GetFileSizeEx(file, &size))
    throw fail(GetLastError());
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size())
      bytes.resize(bytes.size() + 65536);
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + done, Chunk(bytes.size() - done), &got, nullptr))
      throw fail(GetLastError());
    if (got == 0)
      break;
    done += got;
  }
  CloseHandle(file);
  bytes.resize(done);
  return bytes;
}

namespace {

using SysError = unsigned long;

// --- room for a map and its tree

// Address space only; BackRoom commits the parts that are written.
char *ReserveRoom(std::size_t size) {
  return static_cast<char *>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
}

void ReleaseRoom(char *block, std::size_t) {
  VirtualFree(block, 0, MEM_RELEASE);
}

bool BackRoom(char *at, std::size_t size) {
  return size == 0 || VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void UseHugePages(char *, std::size_t, bool) {}

// Pages are committed as the parser asks for them; nothing is backed ahead.
bool BackAhead(char *, std::size_t) {
  return false;
}

unsigned UsableProcessors() {
  return std::thread::hardware_concurrency();
}

// Closes the file on every way out.
class OpenFile {
public:
  explicit OpenFile(const std::string &path) : path_(path) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
      throw FileError("EFOpenError", "open", path, GetLastError());
    LARGE_INTEGER size{};
    // Only files on a disk are read, so that a console or a pipe cannot stall the run.
    const DWORD error = GetFileType(file_) != FILE_TYPE_DISK ? ERROR_INVALID_PARAMETER
                        : !GetFileSizeEx(file_, &size)       ? GetLastError()
                                                             : 0;
    if (error != 0) {
      CloseHandle(file_);
      throw FileError("EFOpenError", "open", path, error);
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { CloseHandle(file_); }

  std::size_t Size() const { return size_; } // when opened

  // Fills room from the file's byte `offset` on until it is full or the file ends; returns the
  // bytes read, or minus the system's error number.
  std::ptrdiff_t ReadAt(char *room, std::size_t size, std::size_t offset) const {
    std::size_t done = 0;
    while (done < size) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset + done);
      at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset + done) >> 32);
      DWORD got = 0;
      if (!ReadFile(file_, room + done, Chunk(size - done), &got, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
          break;
        return -static_cast<std::ptrdiff_t>(error);
      }
      if (got == 0)
        break;
      done += got;
    }
    return static_cast<std::ptrdiff_t>(done);
  }

private:
  const std::string &path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::size_t size_ = 0;
};

// --- temporary files

// Tries hidden names beside path until make(name) succeeds. An empty result leaves in error
// the reason why make failed for a name that was free. "C:x.bod" has the folder "C:".
template <class Make> std::string FreeName(const std::string &path, SysError &error, Make make) {
  const std::size_t cut = path.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string name = folder + ".kestrin-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(attempt) + ".tmp";
    if (make(name))
      return name;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      break;
  }
  return "";
}

// Writes bytes to a new temporary file beside target, flushed and closed; returns its name.
// Messages name path, as the user wrote it.
std::string WriteTemp(const std::string &path, const std::string &target, std::string_view bytes) {
  // Windows does not replace a read-only file. Asking first keeps that rule where the file
  // system would not enforce it (an administrator, Wine run as root) and writes nothing.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    throw FileError("EFCreateError", "create", path, ERROR_ACCESS_DENIED);

  HANDLE file = INVALID_HANDLE_VALUE;
  SysError error = 0;
  const std::string temp = FreeName(target, error, [&](const std::string &name) {
    file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  if (temp.empty())
    throw FileError("EFCreateError", "create", path, error);

  const auto fail = [&](DWORD writeError) {
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
    DeleteFileA(temp.c_str());
    return FileError("EWriteError", "write", path, writeError);
  };
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), Chunk(bytes.size()), &written, nullptr))
      throw fail(GetLastError());
    if (written == 0)
      throw fail(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file))
    throw fail(GetLastError());
  const BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed)
    throw fail(GetLastError());
  return temp;
}

// A second name (a hard link) of the file at path; empty when there is none, and then fresh
// tells whether no file was there at all.
std::string SecondName(const std::string &path, bool &fresh) {
  SysError error = 0;
  const std::string name = FreeName(path, error, [&](const std::string &free) {
    return CreateHardLinkA(free.c_str(), path.c_str(), nullptr) != 0;
  });
  fresh = name.empty() && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
  return name;
}

SysError RenameOver(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

void RemoveFile(const std::string &name) {
  DeleteFileA(name.c_str());
}

// Every name is replaced by a rename; there is nothing to write in place.
std::string Target(const std::string &path, bool &inPlace) {
  inPlace = false;
  return path;
}

void WriteInPlace(const std::string &, const std::string &, std::string_view) {}

} // namespace

#else

const std::string_view ConsoleLineEnd = "\n";

std::string DebugWarningText() {
  return "Error : ошибка параметра \"Debug\":";
}

// A file size limit makes write fail with EFBIG instead of killing the run mid-file.
void PreparePlatform() {
  signal(SIGXFSZ, SIG_IGN);
}

std::string ErrorStreamText(std::string_view text) {
  return std::string(text);
}

std::string ExePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("kestrin") : self.string();
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool IsExistingFile(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

std::string FullPath(const std::string &path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

std::string SystemText(int error) {
  return std::strerror(error);
}

RunError FileError(const char *kind, const char *verb, const std::string &path, int error) {
  return RunError(kind, std::string("Cannot ") + verb + " file \"" + FullPath(path) + "\". " +
                            SystemText(error));
}

} // namespace

std::optional<std::string> ReadFileIfExists(const std::string &path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error))
    return std::nullopt;
  return ReadWholeFile(path);
}

namespace {

// Closes the file on every way out.
class OpenFile {
public:
  // Non-blocking so that a FIFO cannot stall the run; only regular files are read.
  explicit OpenFile(const std::string &path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
      throw FileError("EFOpenError", "open", path, errno);
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      close(fd_);
      throw FileError("EFOpenError", "open", path, error);
    }
    size_ = static_cast<std::size_t>(info.st_size);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { close(fd_); }

  std::size_t Size() const { return size_; } // when opened

  // Fills room from the file's byte `offset` on until it is full or the file ends; returns the
  // bytes read, or minus the system's error number.
  std::ptrdiff_t ReadAt(char *room, std::size_t size, std::size_t offset) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd_, room + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        return -errno;
      if (got == 0)
        break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
  }

  std::size_t Read(char *room, std::size_t size, std::size_t offset) const {
    const std::ptrdiff_t got = ReadAt(room, size, offset);
    if (got < 0)
      throw FileError("EFOpenError", "open", path_, static_cast<int>(-got));
    return static_cast<std::size_t>(got);
  }

private:
  const std::string &path_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

} // namespace

std::string ReadWholeFile(const std::string &path) {
  const OpenFile file(path);
  std::string bytes(file.Size(), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size())
      bytes.resize(bytes.size() + 65536);
    done += file.Read(bytes.data() + done, bytes.size() - done, done);
    if (done < bytes.size())
      break;
  }
  bytes.resize(done);
  return bytes;
}

namespace {

using SysError = int;

// --- room for a map and its tree

// Address space backed by memory only where written.
char *ReserveRoom(std::size_t size) {
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<char *>(block);
}

void ReleaseRoom(char *block, std::size_t size) {
  munmap(block, size);
}

// Pages come on first write.
bool BackRoom(char *, std::size_t) {
  return true;
}

void UseHugePages(char *at, std::size_t size, bool huge) {
  madvise(at, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// A system that cannot back pages ahead (before Linux 5.14) leaves them to the parser.
bool BackAhead(char *at, std::size_t size) {
  return madvise(at, size, MADV_POPULATE_WRITE) == 0;
}

// The processors this process may run on, which a container or taskset may hold to a few.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// --- temporary files

std::filesystem::path FolderOf(const std::string &path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Tries hidden names beside path until make(name) succeeds. An empty result leaves in error
// the reason why make failed for a name that was free.
template <class Make> std::string FreeName(const std::string &path, SysError &error, Make make) {
  const std::filesystem::path folder = FolderOf(path);
  for (int attempt = 0; attempt <= 100; ++attempt) {
    const std::string name =
        (folder / (".kestrin-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp"))
            .string();
    if (make(name))
      return name;
    error = errno;
    if (error != EEXIST)
      break;
  }
  return "";
}

// 0 when every byte is written, else the system's error.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return written < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes bytes to a new temporary file beside target, flushed and closed; returns its name.
// Messages name path, as the user wrote it.
std::string WriteTemp(const std::string &path, const std::string &target, std::string_view bytes) {
  int fd = -1;
  int error = 0;
  // Created with 0666 so that the umask gives the mode of any new file.
  const std::string temp = FreeName(target, error, [&](const std::string &name) {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0;
  });
  if (temp.empty())
    throw FileError("EFCreateError", "create", path, error);

  const auto fail = [&](int writeError) {
    if (fd >= 0)
      close(fd);
    unlink(temp.c_str());
    return FileError("EWriteError", "write", path, writeError);
  };
  if (const int error = WriteAll(fd, bytes); error != 0)
    throw fail(error);
  if (fsync(fd) != 0)
    throw fail(errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0)
    throw fail(errno);
  return temp;
}

// A second name (a hard link) of the file at path; empty when there is none, and then fresh
// tells whether no file was there at all.
std::string SecondName(const std::string &path, bool &fresh) {
  SysError error = 0;
  const std::string name = FreeName(
      path, error, [&](const std::string &free) { return link(path.c_str(), free.c_str()) == 0; });
  fresh = name.empty() && error == ENOENT;
  return name;
}

SysError RenameOver(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string &name) {
  unlink(name.c_str());
}

// The file that writing to path changes: a link is followed, so that the file it names is
// replaced and the link stays a link. Renaming over a device or a FIFO would replace it (as
// root, even /dev/null), so those are marked to be written in place.
std::string Target(const std::string &path, bool &inPlace) {
  char resolved[PATH_MAX];
  const std::string target = realpath(path.c_str(), resolved) ? resolved : path;
  struct stat info {};
  inPlace = stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  return target;
}

// Opened non-blocking: a FIFO without a reader fails at once.
void WriteInPlace(const std::string &path, const std::string &target, std::string_view bytes) {
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw FileError("EFCreateError", "create", path, errno);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int error = WriteAll(fd, bytes);
  const int closed = close(fd) == 0 ? 0 : errno;
  if (error != 0 || closed != 0)
    throw FileError("EWriteError", "write", path, error != 0 ? error : closed);
}

} // namespace

#endif

// --- the map buffer, over the calls of the platform above

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

// Room for the parser's tree beyond the text. No tree takes more than about 27 bytes per byte
// of text: an empty element and one character of text, 5 bytes, give two nodes of 64 bytes,
// and a Latin-1 map is first converted into a copy twice its size. Where the system grants
// address space only as far as memory can back it, a smaller block is tried.
constexpr std::size_t TreeRoomPerByte[] = {32, 8};

// A fresh page costs the system far more than the parser spends on its bytes, and the cost
// shrinks with every processor that shares it; below this size it is not worth a thread.
constexpr std::size_t HelpFrom = std::size_t(8) << 20;

// More threads to read the map and back its pages gained nothing in measurements: they
// contend for the same memory.
constexpr unsigned BackingThreads = 4;

} // namespace

unsigned HelperThreads(std::size_t mapBytes, unsigned most) {
  return mapBytes < HelpFrom ? 1 : std::clamp(UsableProcessors(), 1u, most);
}

struct MapBuffer::Helpers {
  std::atomic<std::size_t> next{0}; // the next huge page to back, as an offset from text_
  std::size_t end = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

MapBuffer::MapBuffer(std::size_t textCapacity) {
  for (const std::size_t perByte : TreeRoomPerByte) {
    if (textCapacity > std::numeric_limits<std::size_t>::max() / 64)
      break;
    const std::size_t size = textCapacity * (perByte + 1) + (std::size_t(1) << 20) + HugePage;
    char *block = ReserveRoom(size);
    if (!block)
      continue;
    block_ = block;
    blockSize_ = size;
    // Huge pages begin on their own boundaries; a system without them keeps small pages.
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(block_) + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    text_ = reinterpret_cast<char *>(start);
    UseHugePages(text_, size - static_cast<std::size_t>(text_ - block_), true);
    return;
  }
  throw std::bad_alloc();
}

MapBuffer::MapBuffer(std::string_view text) : MapBuffer(text.size()) {
  if (!Back(text.size()))
    throw std::bad_alloc();
  std::memcpy(text_, text.data(), text.size());
  textSize_ = used_ = text.size();
  original_ = text;
}

MapBuffer::MapBuffer(MapBuffer &&other) noexcept
    : block_(std::exchange(other.block_, nullptr)), blockSize_(std::exchange(other.blockSize_, 0)),
      text_(std::exchange(other.text_, nullptr)), textSize_(std::exchange(other.textSize_, 0)),
      used_(std::exchange(other.used_, 0)), backed_(std::exchange(other.backed_, 0)),
      path_(std::move(other.path_)), original_(std::move(other.original_)),
      helpers_(std::move(other.helpers_)) {}

MapBuffer::~MapBuffer() {
  StopPreparing();
  if (block_)
    ReleaseRoom(block_, blockSize_);
}

std::string MapBuffer::OriginalText() const {
  if (path_.empty())
    return original_;
  try {
    return ReadWholeFile(path_);
  } catch (const RunError &) {
    return std::string(text_, textSize_); // gone meanwhile: the parsed text is the best left
  }
}

void MapBuffer::PrepareRoom(std::size_t bytes) {
  if (helpers_)
    return;
  const std::size_t room = blockSize_ - static_cast<std::size_t>(text_ - block_);
  const std::size_t end = std::min(room, used_ + bytes) & ~(HugePage - 1);
  // Small pages past the estimate: the tree's last huge page would count whole in the
  // process's memory however little of it the tree uses.
  UseHugePages(text_ + end, room - end, false);
  const unsigned count = HelperThreads(textSize_, BackingThreads);
  if (count < 2)
    return;
  helpers_ = std::make_unique<Helpers>();
  Helpers &h = *helpers_;
  // The page that holds the end of the text is already backed.
  h.next = (used_ + HugePage - 1) & ~(HugePage - 1);
  h.end = end;
  char *const text = text_;
  const auto back = [&h, text] {
    for (;;) {
      const std::size_t at = h.next.fetch_add(HugePage);
      if (at >= h.end || h.stop || !BackAhead(text + at, HugePage))
        return;
    }
  };
  // The pages come sooner with helpers, but they are no condition for the parse.
  try {
    for (unsigned i = 1; i < count; ++i)
      h.threads.emplace_back(back);
  } catch (const std::system_error &) {
  }
}

void MapBuffer::StopPreparing() {
  if (!helpers_)
    return;
  helpers_->stop = true;
  for (std::thread &thread : helpers_->threads)
    thread.join();
  helpers_.reset();
}

void *MapBuffer::Allocate(std::size_t size) {
  const std::size_t at = (used_ + 15) & ~std::size_t(15);
  const std::size_t room = blockSize_ - static_cast<std::size_t>(text_ - block_);
  if (at > room || size > room - at || !Back(at + size))
    return nullptr;
  used_ = at + size;
  return text_ + at;
}

// Where the system commits memory before it is written, the room is committed a huge page at a
// time as it is used.
bool MapBuffer::Back(std::size_t end) {
  if (end <= backed_)
    return true;
  const std::size_t room = blockSize_ - static_cast<std::size_t>(text_ - block_);
  const std::size_t to = std::min(room, (end + HugePage - 1) & ~(HugePage - 1));
  if (!BackRoom(text_ + backed_, to - backed_))
    return false;
  backed_ = to;
  return true;
}

bool MapBuffer::Holds(const void *block) const {
  const char *at = static_cast<const char *>(block);
  return block_ && at >= block_ && at < block_ + blockSize_;
}

// The map as it was when opened, in slices on several threads when it is large: each thread
// gets its pages from the system while the others copy.
MapBuffer ReadMapFile(const std::string &path) {
  const OpenFile file(path);
  const std::size_t size = file.Size();
  MapBuffer map(size);
  if (!map.Back(size))
    throw std::bad_alloc();
  map.path_ = path;
  const unsigned count = HelperThreads(size, BackingThreads);
  const std::size_t slice = (size / count + HugePage) & ~(HugePage - 1);
  std::vector<std::ptrdiff_t> got(count, 0);
  const auto readSlice = [&](unsigned i) {
    const std::size_t from = std::min(size, i * slice);
    got[i] = file.ReadAt(map.text_ + from, std::min(size - from, slice), from);
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) {
    try {
      threads.emplace_back(readSlice, i);
    } catch (const std::system_error &) {
      readSlice(i); // no thread to spare: the slice is read here
    }
  }
  readSlice(0);
  for (std::thread &thread : threads)
    thread.join();
  // A file that shrank meanwhile ends at its first short slice.
  std::size_t done = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (got[i] < 0)
      throw FileError("EFOpenError", "open", path, static_cast<SysError>(-got[i]));
    done += static_cast<std::size_t>(got[i]);
    if (static_cast<std::size_t>(got[i]) < std::min(size - std::min(size, i * slice), slice))
      break;
  }
  map.textSize_ = map.used_ = done;
  return map;
}

// --- replacing files, over the calls of the platform above

namespace {

// Where a rename puts the file: the real folder and the name in it.
std::optional<std::filesystem::path> Place(const std::string &path) {
  const std::filesystem::path file(path);
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(file.has_parent_path() ? file.parent_path() : ".", error);
  if (error)
    return std::nullopt;
  return folder / file.filename();
}

struct Pending {
  std::string Target;   // the file that the path names, links followed
  bool InPlace = false; // a device or a FIFO, written directly
  std::string Temp;     // the new bytes, until renamed
  std::string Reserve;  // a second name of the old file, until every file is in place
  bool Fresh = false;   // there was no old file
};

// Puts the old file back after its replacement, or removes a file that was new.
void PutBack(const std::string &path, Pending &pending) {
  if (!pending.Reserve.empty()) {
    if (RenameOver(pending.Reserve, path) == 0)
      pending.Reserve.clear();
  } else if (pending.Fresh) {
    RemoveFile(path);
  }
}

} // namespace

void ReplaceFiles(const std::vector<TNewFile> &files) {
  std::vector<Pending> pending(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    pending[i].Target = Target(files[i].Path, pending[i].InPlace);

  // The later file would silently take the place of the earlier one.
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const auto place = Place(pending[i].Target);
      if (place && place == Place(pending[j].Target))
        throw RunError("EFCreateError", "Cannot create file \"" + FullPath(files[i].Path) +
                                            "\". The run writes another file to this path");
    }

  // Whatever ends the replacement, no temporary file and no reserve is left behind.
  struct Cleanup {
    std::vector<Pending> &Files;
    ~Cleanup() {
      for (const Pending &p : Files) {
        if (!p.Temp.empty())
          RemoveFile(p.Temp);
        if (!p.Reserve.empty())
          RemoveFile(p.Reserve);
      }
    }
  } cleanup{pending};

  // A device or a FIFO keeps no old bytes; it takes its bytes first, so that a FIFO that no
  // one reads stops the run before any file is replaced.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (pending[i].InPlace)
      WriteInPlace(files[i].Path, pending[i].Target, files[i].Bytes);
  std::size_t renames = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!pending[i].InPlace) {
      pending[i].Temp = WriteTemp(files[i].Path, pending[i].Target, files[i].Bytes);
      ++renames;
    }

  // Every file is complete. An old file that a later failed rename would have to bring back
  // keeps a second name (a hard link) until the last file is in place.
  for (std::size_t i = 0; i < files.size(); ++i) {
    Pending &p = pending[i];
    if (p.InPlace)
      continue;
    if (--renames > 0)
      p.Reserve = SecondName(p.Target, p.Fresh);
    if (const SysError error = RenameOver(p.Temp, p.Target); error != 0) {
      for (std::size_t j = i; j-- > 0;)
        if (!pending[j].InPlace)
          PutBack(pending[j].Target, pending[j]);
      throw FileError("EFCreateError", "create", files[i].Path, error);
    }
    p.Temp.clear();
  }
}

void ReplaceFile(const std::string &path, std::string_view bytes) {
  ReplaceFiles({{path, bytes}});
}

} // namespace ks
