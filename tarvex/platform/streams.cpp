// Byte streams: in memory and on file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tarvex/platform/classes.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/system.h"

namespace Ev {

namespace {
constexpr int64_t MaxMemorySize = INT32_MAX;  // sizes and counts stay within 32 bits

[[noreturn]] void SeekError() { Raise<EStreamError>(pmStreamSeek); }
}  // namespace

// ---- TStream ----

// A short transfer puts the position back, so a failed call moves nothing.
void TStream::ReadBuffer(void* ABuffer, int32_t ACount) {
  if (ACount == 0) return;
  const int64_t Start = GetPosition();
  if (ACount > 0 && Read(ABuffer, ACount) == ACount) return;
  SetPosition(Start);
  Raise<EStreamError>(pmStreamRead);
}

void TStream::WriteBuffer(const void* ABuffer, int32_t ACount) {
  if (ACount == 0) return;
  const int64_t Start = GetPosition();
  if (ACount > 0 && Write(ABuffer, ACount) == ACount) return;
  SetPosition(Start);
  Raise<EStreamError>(pmStreamWrite);
}

// ---- TMemoryStream ----

int32_t TMemoryStream::Read(void* ABuffer, int32_t ACount) {
  const int64_t Size = GetSize();
  if (ACount <= 0 || FPosition >= Size) return 0;
  const int32_t Moved = static_cast<int32_t>(std::min<int64_t>(ACount, Size - FPosition));
  std::memcpy(ABuffer, FData.data() + FPosition, static_cast<std::size_t>(Moved));
  FPosition += Moved;
  return Moved;
}

int32_t TMemoryStream::Write(const void* ABuffer, int32_t ACount) {
  if (ACount <= 0 || FPosition > MaxMemorySize - ACount) return 0;
  const int64_t End = FPosition + ACount;
  if (End > GetSize()) FData.resize(static_cast<std::size_t>(End));  // a gap reads as zeros
  std::memcpy(FData.data() + FPosition, ABuffer, static_cast<std::size_t>(ACount));
  FPosition = End;
  return ACount;
}

void TMemoryStream::SetPosition(int64_t APosition) {
  if (APosition < 0) SeekError();
  FPosition = APosition;
}

void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(FData);
  FPosition = 0;
}

// ---- TFileStream ----
//
// One buffer serves reads or writes, never both at once. The handle's offset
// is Origin in bmNone and bmWrite (pending bytes go there), Origin + Length
// in bmRead (the buffer holds the bytes just before it).

namespace {
constexpr std::size_t FileBufferSize = 64 * 1024;

std::string SystemReason(int AErrno) { return std::generic_category().message(AErrno); }
}  // namespace

struct TFileStream::TImpl {
  enum TBufferMode : uint8_t { bmNone, bmRead, bmWrite };

  std::string FileName;
  int Handle = -1;
  bool Writable = false;
  std::vector<uint8_t> Buffer;
  int64_t Origin = 0;      // file offset of Buffer[0]
  std::size_t Length = 0;  // bytes read ahead, or bytes pending
  std::size_t Cursor = 0;  // next byte to hand out in bmRead
  TBufferMode Mode = bmNone;

  ~TImpl() {
    if (Handle >= 0) System::FileClose(Handle);
  }

  [[noreturn]] void Fail(TPlatformMessage AWhat, int AErrno) const {
    Raise<EStreamError>(AWhat, {FileName, SystemReason(AErrno)});
  }

  int64_t Position() const {
    switch (Mode) {
      case bmRead: return Origin + static_cast<int64_t>(Cursor);
      case bmWrite: return Origin + static_cast<int64_t>(Length);
      case bmNone: break;
    }
    return Origin;
  }

  // Up to ACount bytes at the handle's offset; 0 only at the end of the file.
  std::size_t ReadSome(uint8_t* ABuffer, std::size_t ACount) {
    const int64_t Got = System::FileRead(Handle, ABuffer, ACount);
    if (Got < 0) Fail(pmCannotReadFile, errno);
    return static_cast<std::size_t>(Got);
  }

  // All ACount bytes at the handle's offset; Origin follows what got out.
  void WriteAll(const uint8_t* ABuffer, std::size_t ACount) {
    while (ACount > 0) {
      const int64_t Put = System::FileWrite(Handle, ABuffer, ACount);
      if (Put < 0) Fail(pmCannotWriteFile, errno);
      ABuffer += Put;
      ACount -= static_cast<std::size_t>(Put);
      Origin += Put;
    }
  }

  void Seek(int64_t APosition) {
    if (!System::FileSeek(Handle, APosition)) SeekError();
  }

  // Back to bmNone with the handle's offset at the stream's position.
  void Settle() {
    if (Mode == bmWrite) {
      const std::size_t Pending = Length;
      Mode = bmNone;  // pending bytes are dropped if the write fails
      Length = 0;
      WriteAll(Buffer.data(), Pending);
    } else if (Mode == bmRead) {
      const int64_t Here = Position();
      Mode = bmNone;
      Length = Cursor = 0;
      Origin = Here;
      Seek(Here);
    }
  }

  void EnsureBuffer() {
    if (Buffer.empty()) Buffer.resize(FileBufferSize);
  }
};

TFileStream::TFileStream(const std::string& AFileName, TFileMode AMode)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->FileName = AFileName;
  FImpl->Writable = AMode == fmCreate;
  std::error_code Reason;
  FImpl->Handle = System::FileOpen(AFileName, FImpl->Writable, Reason);
  if (FImpl->Handle >= 0) return;
  if (AMode == fmCreate) Raise<EFCreateError>(pmCannotCreateFile, {AFileName, Reason.message()});
  Raise<EFOpenError>(pmCannotOpenFile, {AFileName, Reason.message()});
}

// The bytes still buffered go out here too, but a failure can only be
// reported by Flush.
TFileStream::~TFileStream() {
  try {
    FImpl->Settle();
  } catch (const Exception&) {
  }
}

int32_t TFileStream::Read(void* ABuffer, int32_t ACount) {
  if (ACount <= 0) return 0;
  TImpl& F = *FImpl;
  if (F.Mode == TImpl::bmWrite) F.Settle();
  uint8_t* Out = static_cast<uint8_t*>(ABuffer);
  std::size_t Wanted = static_cast<std::size_t>(ACount);
  while (Wanted > 0) {
    if (F.Mode == TImpl::bmRead && F.Cursor < F.Length) {
      const std::size_t Take = std::min(Wanted, F.Length - F.Cursor);
      std::memcpy(Out, F.Buffer.data() + F.Cursor, Take);
      F.Cursor += Take;
      Out += Take;
      Wanted -= Take;
      continue;
    }
    if (F.Mode == TImpl::bmRead) {  // used up: the handle's offset is the position
      F.Origin += static_cast<int64_t>(F.Length);
      F.Length = F.Cursor = 0;
      F.Mode = TImpl::bmNone;
    }
    if (Wanted >= FileBufferSize) {  // large reads skip the buffer
      const std::size_t Got = F.ReadSome(Out, Wanted);
      if (Got == 0) break;
      F.Origin += static_cast<int64_t>(Got);
      Out += Got;
      Wanted -= Got;
      continue;
    }
    F.EnsureBuffer();
    const std::size_t Got = F.ReadSome(F.Buffer.data(), F.Buffer.size());
    if (Got == 0) break;
    F.Mode = TImpl::bmRead;
    F.Length = Got;
    F.Cursor = 0;
  }
  return ACount - static_cast<int32_t>(Wanted);
}

int32_t TFileStream::Write(const void* ABuffer, int32_t ACount) {
  if (ACount <= 0) return 0;
  TImpl& F = *FImpl;
  if (!F.Writable) F.Fail(pmCannotWriteFile, EBADF);  // say so now, not at the flush
  const uint8_t* In = static_cast<const uint8_t*>(ABuffer);
  const std::size_t Count = static_cast<std::size_t>(ACount);
  if (F.Mode == TImpl::bmRead) F.Settle();
  if (F.Mode == TImpl::bmWrite && F.Length + Count > FileBufferSize) F.Settle();
  if (Count >= FileBufferSize) {  // large writes skip the buffer
    F.WriteAll(In, Count);
    return ACount;
  }
  F.EnsureBuffer();
  std::memcpy(F.Buffer.data() + F.Length, In, Count);
  F.Length += Count;
  F.Mode = TImpl::bmWrite;
  return ACount;
}

int64_t TFileStream::GetPosition() const { return FImpl->Position(); }

void TFileStream::SetPosition(int64_t APosition) {
  if (APosition < 0) SeekError();
  TImpl& F = *FImpl;
  if (F.Mode == TImpl::bmRead && APosition >= F.Origin &&
      APosition <= F.Origin + static_cast<int64_t>(F.Length)) {
    F.Cursor = static_cast<std::size_t>(APosition - F.Origin);  // still inside the read-ahead
    return;
  }
  F.Settle();
  if (APosition == F.Origin) return;
  F.Seek(APosition);
  F.Origin = APosition;
}

int64_t TFileStream::GetSize() const {
  const TImpl& F = *FImpl;
  int64_t Size = System::FileSize(F.Handle);
  if (Size < 0) F.Fail(pmCannotReadFile, errno);
  if (F.Mode == TImpl::bmWrite) Size = std::max(Size, F.Position());
  return Size;
}

// Pending bytes go to the system, and the system is asked to keep them,
// so that a file renamed into place afterwards holds what was written.
void TFileStream::Flush() {
  TImpl& F = *FImpl;
  F.Settle();
  if (const int Reason = System::FileSync(F.Handle)) F.Fail(pmCannotWriteFile, Reason);
}

}  // namespace Ev
