// The file a run reads and the file it writes. Each failure raises
// TFileError with a message naming the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tool::Records {

struct TFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decompresses gzip (zlib) or zstd input as it is read.
class TDecoder {
public:
  virtual ~TDecoder() = default;
  // Decodes from AIn (moving it past what it took) into AOut; the bytes
  // written. AAtEnd: no input follows AIn, so data cut short raises.
  virtual std::size_t Decode(std::string_view& AIn, char* AOut, std::size_t AMax, bool AAtEnd) = 0;
};

// The decoder for input that starts with AStart (gzip's or zstd's magic
// bytes), or none for plain input; raises TFileError for a compression
// this build cannot read. AName names the input in messages.
std::unique_ptr<TDecoder> DecoderFor(std::string_view AStart, const std::string& AName);

// The input of a run. A file (or pipe) that begins with the magic bytes of
// gzip or zstd is decompressed on the thread that reads it.
class TInput {
public:
  explicit TInput(const std::string& AName);  // "-" is standard input
  ~TInput();
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  // Reads up to AMax bytes into ABuffer; 0 at the end of the input, or once
  // ACancel is set (a pipe that stays silent is looked at again and again).
  std::size_t Read(char* ABuffer, std::size_t AMax, const std::atomic<bool>& ACancel);
  // Appends up to AMax bytes to ABuffer; false at the end of the input.
  bool Append(std::string& ABuffer, std::size_t AMax);
  // A regular file, not compressed, with its size; a pipe, a terminal or a
  // compressed file otherwise.
  bool IsRegular() const { return FRegular && !FDecoder; }
  int64_t GetSize() const { return FSize; }

private:
  friend class TMapping;
  std::size_t ReadRaw(char* ABuffer, std::size_t AMax, const std::atomic<bool>& ACancel);
  std::string FName;
  int FFd = -1;
  bool FRegular = false;
  int64_t FSize = 0;
  std::unique_ptr<TDecoder> FDecoder;
  std::string FRaw;           // bytes read and not yet handed on (or decoded)
  std::size_t FRawAt = 0;
  bool FRawEnd = false;       // the file or pipe has ended
};

// The rest of a regular file, mapped: its chunks are read in place rather
// than copied out of the page cache by one thread.
class TMapping {
public:
  TMapping() = default;
  ~TMapping();
  TMapping(const TMapping&) = delete;
  TMapping& operator=(const TMapping&) = delete;

  // Maps AInput from ABack bytes before its position (bytes it has read
  // already) to its end, and moves its position to that end; false, with
  // nothing mapped, for a pipe or a terminal or when mapping fails.
  bool Map(TInput& AInput, std::size_t ABack);
  std::string_view View() const { return {FData, FSize}; }
  // The pages wholly before AUpTo will not be read again: they leave the
  // process's memory, a few MiB at a time, so that it stays bounded.
  void Release(const char* AUpTo);

private:
  char* FBase = nullptr;  // the mapping, from a page boundary
  std::size_t FLength = 0;
  const char* FData = nullptr;
  std::size_t FSize = 0;
  char* FReleased = nullptr;
};

// Standard output, or a file written aside of FILE that Commit puts in
// its place; until then FILE stays as it was, and a run that ends
// otherwise (an error, Ctrl-C, on Linux even SIGKILL) leaves nothing
// behind. A FILE that is a pipe, a device or a link to a descriptor is
// written straight away; through a link, the file it leads to is replaced.
class TOutput {
public:
  explicit TOutput(const std::string& AName);  // "" is standard output
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  // false when the reader went away (a closed pipe): the run ends quietly.
  bool Write(std::string_view AText);
  bool IsTerminal() const { return FTerminal; }
  void Commit();

private:
  std::string FName;
  std::string FTarget;     // the file replaced; empty for standard output or a device
  std::string FTemporary;  // the named file written aside, if any
  bool FUnnamed = false;   // written aside without a name (O_TMPFILE)
  int FFd = 1;
  bool FTerminal = false;
};

}  // namespace Tool::Records
