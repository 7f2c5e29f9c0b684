// Errors, console, text routines, the settings reader and the platform's file and path calls.
#pragma once

#include "ks_const.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// A problem in the input: main prints "Error : " and the message.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run-time failure: main prints the unhandled-error report with its kind.
struct RunError : std::runtime_error {
  RunError(std::string kind, const std::string &message)
      : std::runtime_error(message), Kind(std::move(kind)) {}
  std::string Kind;
};

// One line per message, ended by the platform's line end and flushed at once.
class Console {
public:
  explicit Console(std::ostream &out) : out_(out) {}
  void Line(std::string_view text);

private:
  std::ostream &out_;
};

// --- text routines

char UpperAscii(char c); // a to z only
bool SameIgnoringCase(std::string_view a, std::string_view b);
std::string CleanValue(std::string_view text);
bool ParseIntList(std::string_view text, int count, std::int32_t *values);
TSelectMode ParseMode(std::string_view text);
std::int32_t LimitTo(std::int32_t value, std::int32_t low, std::int32_t high);
std::string PadLeft(std::string_view text, std::size_t width, char fill);
std::string ByteToHex(std::uint8_t value);
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string CutText(std::string_view text); // the first 255 characters

// Integer conversion: decimal or $/x/0x hexadecimal. When it fails, Value holds the
// number built from the digits read before the stop, without the sign.
struct IntConversion {
  bool Ok = false;
  std::int32_t Value = 0;
};
IntConversion ConvertInt(std::string_view text);
std::optional<double> ConvertFloat(std::string_view text);

// --- settings

class IniFile {
public:
  explicit IniFile(std::string_view text);
  // Sections of the same name count as one: the first entry in file order whose section and
  // key match wins. Names ignore case.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

private:
  struct Entry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  std::vector<Entry> entries_;
};

struct TConfig {
  TSettings Settings;
  TStdMapCells StdMapCells;
};

TConfig ReadSettings(const IniFile &settingsFile, std::string_view mapPath, Console &console);
void ReadStdMap(const IniFile &settingsFile, std::string_view section, TStdMapCells &cells);

// --- scene bytes

inline void WriteOut(std::string &out, std::string_view text) {
  out.append(text);
}

// --- platform

std::string ExePath();
std::tm LocalNow();
std::string FileName(std::string_view path); // without its folder
bool IsExistingFile(const std::string &path);
// The whole file, or nothing when it does not exist; other failures raise EFOpenError.
std::optional<std::string> ReadFileIfExists(const std::string &path);
std::string ReadWholeFile(const std::string &path); // EFOpenError

// A map's bytes followed by the room for the tree that the XML parser builds over them: one
// block of address space, backed by memory only where written (in huge pages where the system
// has them) and given back in one piece, so that the tree is never taken apart node by node.
class MapBuffer {
public:
  explicit MapBuffer(std::string_view text); // a copy of a map held in memory
  MapBuffer(MapBuffer &&other) noexcept;
  MapBuffer &operator=(MapBuffer &&) = delete;
  ~MapBuffer();

  char *Text() const { return text_; }
  std::size_t TextSize() const { return textSize_; }
  // The bytes as they were before the parser wrote into the text: for a file, read again.
  std::string OriginalText() const;

  // Backs about `bytes` of the room after the text with memory, on helper threads while the
  // parser runs, so that the parser seldom waits for the system to supply a page.
  void PrepareRoom(std::size_t bytes);
  void StopPreparing();
  // Blocks for the parser, from the room after the text; null once the room is used up.
  void *Allocate(std::size_t size);
  bool Holds(const void *block) const;

private:
  friend MapBuffer ReadMapFile(const std::string &path);
  explicit MapBuffer(std::size_t textCapacity); // reserves; std::bad_alloc when refused
  bool Back(std::size_t end);
  struct Helpers;

  char *block_ = nullptr;
  std::size_t blockSize_ = 0;
  char *text_ = nullptr; // the block's first huge page boundary
  std::size_t textSize_ = 0;
  std::size_t used_ = 0;   // bytes taken from text_ on, the text's included
  std::size_t backed_ = 0; // bytes from text_ on that the system has committed
  std::string path_;       // the file of the text, or empty
  std::string original_;   // the text of a map held in memory
  std::unique_ptr<Helpers> helpers_;
};
// The threads worth sharing the work on a map of that size, at most `most`: 1 for a small map.
unsigned HelperThreads(std::size_t mapBytes, unsigned most);
// Reads the file once, straight into the buffer, by several threads when it is large.
MapBuffer ReadMapFile(const std::string &path); // EFOpenError
// Writes a temporary file beside path and renames it over path once complete.
void ReplaceFile(const std::string &path, std::string_view bytes);
struct TNewFile {
  std::string Path;
  std::string_view Bytes;
};
// Writes every file to a temporary file beside it and renames them over their paths only
// once all are complete; a failed rename puts back the files renamed before it.
void ReplaceFiles(const std::vector<TNewFile> &files);
std::string DebugWarningText(); // the Russian warning, in the console's encoding
void PreparePlatform();         // console modes and signals, first thing in main
std::string ErrorStreamText(std::string_view text); // in the error stream's code page
extern const std::string_view ConsoleLineEnd;

} // namespace ks
