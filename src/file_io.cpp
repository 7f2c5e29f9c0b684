/*
 * Reads files through positioned reads and turns system errors into exceptions that name the file.
 * InputFile owns the handle, and both whole-file functions end in the same loop, which trusts the
 * end of the file rather than the size reported on opening.
 */
#include "file_io.h"

namespace ks {

RunError FileError(const char *kind, const char *verb, const std::string &path, SysError error) {
  return FileError(kind, verb, path, SystemText(error));
}

RunError FileError(const char *kind, const char *verb, const std::string &path,
                   std::string_view reason) {
  return RunError(kind, Ansi(std::string("Cannot ") + verb + " file \"") +
                            PathText(ShownFullPath(path)) + Ansi("\". " + std::string(reason)));
}

// When this throws, the destructor does not run, so a failed open closes nothing.
InputFile::InputFile(const std::string &path) {
  if (const SysError error = OpenForReading(path, file_, size_); error != 0)
    throw FileError("EFOpenError", "open", path, error);
}

InputFile::~InputFile() {
  CloseFile(file_);
}

SysError InputFile::Fill(char *room, std::size_t size, std::uint64_t offset,
                         std::size_t &got) const {
  got = 0;
  // One read may bring less than asked for, so it repeats until the room is full. A read of 0
  // bytes means the end of the file; success with got below size tells the caller so.
  while (got < size) {
    std::size_t read = 0;
    if (const SysError error = ReadAt(file_, room + got, size - got, offset + got, read);
        error != 0)
      return error;
    if (read == 0)
      break;
    got += read;
  }
  return 0;
}

namespace {

// The file may have grown since it was opened: it is read to its end.
std::string ReadToEnd(const InputFile &file, const std::string &path) {
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  std::size_t done = 0;
  for (;;) {
    // Only a read that leaves room unfilled proves the end. A file of 100 bytes fills the string,
    // which then grows to 65636; the next read brings nothing, and the string is cut back to 100.
    if (done == bytes.size())
      bytes.resize(bytes.size() + 65536);
    std::size_t got = 0;
    if (const SysError error = file.Fill(bytes.data() + done, bytes.size() - done, done, got);
        error != 0)
      throw FileError("EFOpenError", "open", path, error);
    done += got;
    if (done < bytes.size())
      break;
  }
  bytes.resize(done);
  return bytes;
}

} // namespace

std::string ReadWholeFile(const std::string &path) {
  return ReadToEnd(InputFile(path), path);
}

std::optional<std::string> ReadFileIfExists(const std::string &path) {
  FileHandle file = 0;
  std::uint64_t size = 0;
  // Opens the file itself, since the InputFile constructor would throw for a missing file as for
  // any other failure.
  const SysError error = OpenForReading(path, file, size);
  if (IsNotFound(error))
    return std::nullopt;
  if (error != 0)
    throw FileError("EFOpenError", "open", path, error);
  return ReadToEnd(InputFile(file, size), path);
}

} // namespace ks
