#include "ks_utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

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

std::optional<std::string> ReadFileIfExists(const std::string &path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error))
    return std::nullopt;
  return ReadWholeFile(path);
}

// --- platform: everything that differs between systems stays below

const std::string_view ConsoleLineEnd = "\n";

std::string DebugWarningText() {
  return "Error : ошибка параметра \"Debug\":";
}

// A file size limit makes write fail with EFBIG instead of killing the run mid-file.
void PreparePlatform() {
  signal(SIGXFSZ, SIG_IGN);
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

// The processors this process may run on, which a container or taskset may hold to a few.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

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
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
      continue;
    block_ = static_cast<char *>(block);
    blockSize_ = size;
    // Huge pages begin on their own boundaries; a system without them keeps small pages.
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(block_) + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    text_ = reinterpret_cast<char *>(start);
    madvise(text_, size - static_cast<std::size_t>(text_ - block_), MADV_HUGEPAGE);
    return;
  }
  throw std::bad_alloc();
}

MapBuffer::MapBuffer(std::string_view text) : MapBuffer(text.size()) {
  std::memcpy(text_, text.data(), text.size());
  textSize_ = used_ = text.size();
  original_ = text;
}

MapBuffer::MapBuffer(MapBuffer &&other) noexcept
    : block_(std::exchange(other.block_, nullptr)), blockSize_(std::exchange(other.blockSize_, 0)),
      text_(std::exchange(other.text_, nullptr)), textSize_(std::exchange(other.textSize_, 0)),
      used_(std::exchange(other.used_, 0)), path_(std::move(other.path_)),
      original_(std::move(other.original_)), helpers_(std::move(other.helpers_)) {}

MapBuffer::~MapBuffer() {
  StopPreparing();
  if (block_)
    munmap(block_, blockSize_);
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
  madvise(text_ + end, room - end, MADV_NOHUGEPAGE);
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
      // A system that cannot back pages ahead (before Linux 5.14) leaves them to the parser.
      if (at >= h.end || h.stop || madvise(text + at, HugePage, MADV_POPULATE_WRITE) != 0)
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
  if (at > room || size > room - at)
    return nullptr;
  used_ = at + size;
  return text_ + at;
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
      throw FileError("EFOpenError", "open", path, static_cast<int>(-got[i]));
    done += static_cast<std::size_t>(got[i]);
    if (static_cast<std::size_t>(got[i]) < std::min(size - std::min(size, i * slice), slice))
      break;
  }
  map.textSize_ = map.used_ = done;
  return map;
}

void ReplaceFile(const std::string &path, std::string_view bytes) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty())
    folder = ".";
  // Created with 0666 so that the umask gives the mode of any new file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp =
        (folder / (".kestrin-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp"))
            .string();
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100))
      throw FileError("EFCreateError", "create", path, errno);
  }

  const auto fail = [&](const char *kind, const char *verb, int error) {
    if (fd >= 0)
      close(fd);
    unlink(temp.c_str());
    return FileError(kind, verb, path, error);
  };
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      throw fail("EWriteError", "write", written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fsync(fd) != 0)
    throw fail("EWriteError", "write", errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0)
    throw fail("EWriteError", "write", errno);
  if (rename(temp.c_str(), path.c_str()) != 0)
    throw fail("EFCreateError", "create", errno);
}

} // namespace ks
