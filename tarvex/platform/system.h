// The calls into the operating system, each in one place. system_posix.cpp
// and system_windows.cpp hold one branch each; everything else in the
// library goes through here.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace Ev::System {

// Lowest address of the calling thread's stack; 0 when it cannot be found.
uintptr_t StackLowAddress() noexcept;

// The running process's number, to tell its temporary files from others'.
uint32_t ProcessId() noexcept;

// First occurrence of the APatternSize bytes at APattern in the ATextSize
// bytes at AText, in linear time; nullptr when there is none. APatternSize
// is at least 1.
const char* FindBytes(const char* AText, std::size_t ATextSize, const char* APattern,
                      std::size_t APatternSize) noexcept;

// The double nearest to the decimal text at [AFirst, ALast), whatever the
// locale, as std::from_chars reads it in its general format; for standard
// libraries that lack the floating-point std::from_chars.
std::from_chars_result ReadDouble(const char* AFirst, const char* ALast, double& AValue);

// Files by handle, on byte-exact (binary) handles. Names are byte strings;
// on Windows they are read as UTF-8.
// Opens AName for reading, or creates (truncates) it for reading and
// writing; a name that leads to a descriptor of this process (/dev/stdout,
// /proc/self/fd/N, /dev/fd/N, or a link to one) is, for writing, a copy of
// that descriptor, written where it stands. Returns the handle, or -1 with
// the reason in AReason; a directory is refused with EISDIR.
int FileOpen(const std::string& AName, bool ACreate, std::error_code& AReason) noexcept;
// Up to ACount bytes; 0 only at the end of the file, -1 on failure (errno).
int64_t FileRead(int AHandle, void* ABuffer, std::size_t ACount) noexcept;
// At least one byte of ACount (ACount > 0), or -1 on failure (errno).
int64_t FileWrite(int AHandle, const void* ABuffer, std::size_t ACount) noexcept;
bool FileSeek(int AHandle, int64_t APosition) noexcept;
// The file's size, or -1 on failure (errno).
int64_t FileSize(int AHandle) noexcept;
// Asks the system to keep what was written; a handle that cannot be
// synced has nothing to keep and succeeds. Returns 0 or the errno.
int FileSync(int AHandle) noexcept;
void FileClose(int AHandle) noexcept;

// Whether AName is a device or a FIFO (after links), or leads to a
// descriptor (as FileOpen): a save writes into it, since renamed over it
// would be a plain file in its place.
bool FileIsDevice(const std::string& AName) noexcept;
// The file that the link AName leads to, AName itself when it is no link
// (or leads nowhere): a save replaces the file, not the link.
std::string FileLinkTarget(const std::string& AName);
// Gives ATo the permissions of AFrom when AFrom exists, so that a file
// saved aside and renamed over AFrom keeps them. Failures are ignored.
void FileCopyMode(const std::string& AFrom, const std::string& ATo) noexcept;
// Renames AFrom over ATo, replacing a file of that name. Empty on success.
std::error_code FileRenameOver(const std::string& AFrom, const std::string& ATo) noexcept;
// Removes the file AName if it exists; failures are ignored.
void FileRemove(const std::string& AName) noexcept;

// Portable byte search, for systems without memmem.
const char* SearchBytes(const char* AText, std::size_t ATextSize, const char* APattern,
                        std::size_t APatternSize) noexcept;

}  // namespace Ev::System
