// The Windows branch of the system layer (Windows 8 and later).
#ifdef _WIN32

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // GetCurrentThreadStackLimits
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "tarvex/platform/system.h"

namespace Ev::System {

namespace {

// Names are UTF-8; a name that is not cannot name any file.
bool Widen(const std::string& AName, std::wstring& AWide, std::error_code& AReason) noexcept {
  AWide.clear();
  if (AName.empty()) return true;
  if (AName.size() > INT_MAX) {
    AReason = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  const int size = static_cast<int>(AName.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, AName.data(), size, nullptr, 0);
  if (wide <= 0) {
    AReason = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  }
  try {
    AWide.resize(static_cast<std::size_t>(wide));
  } catch (...) {
    AReason = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, AName.data(), size, AWide.data(), wide);
  return true;
}

// The CRT moves at most INT_MAX bytes a call.
unsigned int Chunk(std::size_t ACount) noexcept {
  return static_cast<unsigned int>(ACount > INT_MAX ? INT_MAX : ACount);
}

}  // namespace

uintptr_t StackLowAddress() noexcept {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<uintptr_t>(low);
}

uint32_t ProcessId() noexcept { return static_cast<uint32_t>(GetCurrentProcessId()); }

const char* FindBytes(const char* AText, std::size_t ATextSize, const char* APattern,
                      std::size_t APatternSize) noexcept {
  return SearchBytes(AText, ATextSize, APattern, APatternSize);
}

std::from_chars_result ReadDouble(const char* AFirst, const char* ALast, double& AValue) {
  return std::from_chars(AFirst, ALast, AValue, std::chars_format::general);
}

int FileOpen(const std::string& AName, bool ACreate, std::error_code& AReason) noexcept {
  std::wstring name;
  if (!Widen(AName, name, AReason)) return -1;
  const int flags = (ACreate ? _O_RDWR | _O_CREAT | _O_TRUNC : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
  const int handle = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (handle < 0) {
    // Windows refuses to open a directory as a file at all
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    AReason = std::error_code(directory ? EISDIR : errno, std::generic_category());
    return -1;
  }
  struct _stati64 info;
  int reason = 0;
  if (_fstati64(handle, &info) != 0) reason = errno;
  else if ((info.st_mode & _S_IFMT) == _S_IFDIR) reason = EISDIR;
  else return handle;
  _close(handle);
  AReason = std::error_code(reason, std::generic_category());
  return -1;
}

int64_t FileRead(int AHandle, void* ABuffer, std::size_t ACount) noexcept {
  return _read(AHandle, ABuffer, Chunk(ACount));
}

int64_t FileWrite(int AHandle, const void* ABuffer, std::size_t ACount) noexcept {
  return _write(AHandle, ABuffer, Chunk(ACount));
}

bool FileSeek(int AHandle, int64_t APosition) noexcept {
  return _lseeki64(AHandle, APosition, SEEK_SET) >= 0;
}

int64_t FileSize(int AHandle) noexcept {
  struct _stati64 info;
  if (_fstati64(AHandle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

int FileSync(int AHandle) noexcept {
  if (_commit(AHandle) == 0) return 0;
  // a read-only handle cannot be flushed, and has nothing to keep
  return errno == EBADF || errno == EACCES ? 0 : errno;
}

void FileClose(int AHandle) noexcept { _close(AHandle); }

// A device (NUL, CON) is not an entry of a folder that a rename could replace.
bool FileIsDevice(const std::string&) noexcept { return false; }

// Links are rare there, and a rename over one replaces it.
std::string FileLinkTarget(const std::string& AName) { return AName; }

// Permissions there are access lists that a new file inherits from its folder: not copied.
void FileCopyMode(const std::string&, const std::string&) noexcept {}

std::error_code FileRenameOver(const std::string& AFrom, const std::string& ATo) noexcept {
  std::wstring from, to;
  std::error_code reason;
  if (!Widen(AFrom, from, reason) || !Widen(ATo, to, reason)) return reason;
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

void FileRemove(const std::string& AName) noexcept {
  std::wstring name;
  std::error_code ignored;
  if (Widen(AName, name, ignored)) DeleteFileW(name.c_str());
}

}  // namespace Ev::System

#endif  // _WIN32
