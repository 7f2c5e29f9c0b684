// Reading whole files over the platform's calls, and the run-time error that names a file.
#pragma once

#include "errors.h"
#include "platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks {

// "Cannot <verb> file "<full path>". <reason>": the system's, or the run's own.
RunError FileError(const char *kind, const char *verb, const std::string &path, SysError error);
RunError FileError(const char *kind, const char *verb, const std::string &path,
                   std::string_view reason);

// A file open for reading at any offset, closed on every way out.
class InputFile {
public:
  explicit InputFile(const std::string &path);                                 // EFOpenError
  InputFile(FileHandle file, std::uint64_t size) : file_(file), size_(size) {} // takes it over
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile();

  std::uint64_t Size() const { return size_; } // when opened
  // Fills room from the file's byte `offset` on until it is full or the file ends.
  SysError Fill(char *room, std::size_t size, std::uint64_t offset, std::size_t &got) const;

private:
  FileHandle file_ = 0;
  std::uint64_t size_ = 0;
};

std::string ReadWholeFile(const std::string &path); // EFOpenError
// The whole file, or nothing when there is no such file; any other failure (a link to itself,
// a folder on the way that may not be searched) raises EFOpenError.
std::optional<std::string> ReadFileIfExists(const std::string &path);

} // namespace ks
