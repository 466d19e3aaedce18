// The POSIX branch of the system layer: Linux, macOS and the BSDs.
#ifndef _WIN32

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "tarvex/platform/system.h"

namespace Ev::System {

uintptr_t StackLowAddress() noexcept {
#if defined(__APPLE__)
  // the address given is the top: the stack grows down from it
  const pthread_t self = pthread_self();
  return reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(self)) - pthread_get_stacksize_np(self);
#else
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return reinterpret_cast<uintptr_t>(low);
#endif
}

uint32_t ProcessId() noexcept { return static_cast<uint32_t>(getpid()); }

const char* FindBytes(const char* AText, std::size_t ATextSize, const char* APattern,
                      std::size_t APatternSize) noexcept {
  return static_cast<const char*>(memmem(AText, ATextSize, APattern, APatternSize));
}

std::from_chars_result ReadDouble(const char* AFirst, const char* ALast, double& AValue) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(AFirst, ALast, AValue, std::chars_format::general);
#else
  // strtod in the C locale, held to what from_chars takes: no blanks, no
  // '+', no hexadecimal
  const char* at = AFirst;
  if (at != ALast && *at == '-') ++at;
  if (at == ALast || (*at != '.' && (*at < '0' || *at > '9') && *at != 'i' && *at != 'I' &&
                      *at != 'n' && *at != 'N'))
    return {AFirst, std::errc::invalid_argument};
  std::string text(AFirst, ALast);
  if (at + 1 < ALast && at[0] == '0' && (at[1] == 'x' || at[1] == 'X'))
    text.resize(static_cast<std::size_t>(at + 1 - AFirst));
  static const locale_t CLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(text.c_str(), &end, CLocale);
  const char* stop = AFirst + (end - text.c_str());
  if (stop == AFirst) return {AFirst, std::errc::invalid_argument};
  // out of range: beyond the largest double, or so small it became zero; a
  // subnormal result is a result
  if (errno == ERANGE && (std::isinf(value) || value == 0)) return {stop, std::errc::result_out_of_range};
  AValue = value;
  return {stop, std::errc{}};
#endif
}

namespace {

// N for "/proc/self/fd/N", "/dev/fd/N" and this process's "/proc/PID/fd/N";
// -1 for any other name.
int DescriptorNamed(const std::string& AName) {
  std::string rest;
  for (const std::string& folder : {std::string("/proc/self/fd/"), std::string("/dev/fd/"),
                                    "/proc/" + std::to_string(::getpid()) + "/fd/"})
    if (AName.compare(0, folder.size(), folder) == 0) rest = AName.substr(folder.size());
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(rest);
}

// The descriptor that AName, or a link on its way, names (/dev/stdout
// leads to /proc/self/fd/1); -1 when it leads to no descriptor.
int DescriptorLinkOf(const std::string& AName) noexcept {
  try {
    std::string name = AName;
    for (int hops = 0; hops < 40; ++hops) {  // as many links as the system follows
      if (const int fd = DescriptorNamed(name); fd >= 0) return fd;
      if (name == "/dev/stdout") return 1;  // where it is no link
      if (name == "/dev/stderr") return 2;
      struct stat info;
      if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
      std::string target(std::max<std::size_t>(static_cast<std::size_t>(info.st_size), 4096) + 1, '\0');
      const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) == target.size()) return -1;
      target.resize(static_cast<std::size_t>(length));
      // a relative link leads on from its own folder
      if (target[0] != '/' && name.find('/') != std::string::npos) target = name.substr(0, name.rfind('/') + 1) + target;
      name = std::move(target);
    }
  } catch (...) {
  }
  return -1;
}

}  // namespace

int FileOpen(const std::string& AName, bool ACreate, std::error_code& AReason) noexcept {
  // A link to a descriptor (/dev/stdout with output redirected to a file)
  // writes into that descriptor's file where it stands, as a shell does;
  // opened afresh it would be truncated, and what came before lost.
  if (const int fd = ACreate ? DescriptorLinkOf(AName) : -1; fd >= 0) {
    const int handle = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) AReason = std::error_code(errno, std::generic_category());
    return handle;
  }
  int flags = ACreate ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
  // A FIFO opened for reading too does not wait for a reader, and what is
  // written is lost if none comes: write only, as a shell's ">" does.
  struct stat target;
  if (ACreate && ::stat(AName.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)) flags = O_WRONLY | O_CLOEXEC;
  int handle;
  do handle = ::open(AName.c_str(), flags, 0666);
  while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    AReason = std::error_code(errno, std::generic_category());
    return -1;
  }
  // a directory opens read-only without complaint, but reads no bytes
  struct stat info;
  int reason = 0;
  if (::fstat(handle, &info) != 0) reason = errno;
  else if (S_ISDIR(info.st_mode)) reason = EISDIR;
  else return handle;
  ::close(handle);
  AReason = std::error_code(reason, std::generic_category());
  return -1;
}

int64_t FileRead(int AHandle, void* ABuffer, std::size_t ACount) noexcept {
  for (;;) {
    const ssize_t got = ::read(AHandle, ABuffer, ACount);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int64_t FileWrite(int AHandle, const void* ABuffer, std::size_t ACount) noexcept {
  for (;;) {
    const ssize_t put = ::write(AHandle, ABuffer, ACount);
    if (put >= 0 || errno != EINTR) return put;
  }
}

bool FileSeek(int AHandle, int64_t APosition) noexcept {
  return ::lseek(AHandle, static_cast<off_t>(APosition), SEEK_SET) >= 0;
}

int64_t FileSize(int AHandle) noexcept {
  struct stat info;
  if (::fstat(AHandle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

int FileSync(int AHandle) noexcept {
  while (::fsync(AHandle) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) break;
    return errno;
  }
  return 0;
}

void FileClose(int AHandle) noexcept { ::close(AHandle); }

bool FileIsDevice(const std::string& AName) noexcept {
  if (DescriptorLinkOf(AName) >= 0) return true;
  struct stat info;
  return ::stat(AName.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::string FileLinkTarget(const std::string& AName) {
  struct stat info;
  if (::lstat(AName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return AName;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(AName.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : AName;
}

void FileCopyMode(const std::string& AFrom, const std::string& ATo) noexcept {
  struct stat info;
  if (::stat(AFrom.c_str(), &info) == 0) ::chmod(ATo.c_str(), info.st_mode & 07777);
}

std::error_code FileRenameOver(const std::string& AFrom, const std::string& ATo) noexcept {
  if (std::rename(AFrom.c_str(), ATo.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

void FileRemove(const std::string& AName) noexcept { ::unlink(AName.c_str()); }

}  // namespace Ev::System

#endif  // !_WIN32
