#include "files.h"

#include "tarvex/platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef TARVEX_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef TARVEX_HAVE_ZSTD
#include <zstd.h>
#endif

namespace Tool::Records {

namespace {

#ifdef TARVEX_HAVE_ZLIB
// gzip, member after member (as pigz and bgzip write them).
class TGzipDecoder : public TDecoder {
public:
  explicit TGzipDecoder(std::string AName) : FName(std::move(AName)) {
    if (inflateInit2(&FStream, 15 + 16) != Z_OK) throw std::bad_alloc();
  }
  ~TGzipDecoder() override { inflateEnd(&FStream); }
  std::size_t Decode(std::string_view& AIn, char* AOut, std::size_t AMax, bool AAtEnd) override {
    constexpr std::size_t Step = 1u << 30;  // zlib counts in 32 bits
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AIn.data()));
    FStream.avail_in = static_cast<uInt>(std::min(AIn.size(), Step));
    FStream.next_out = reinterpret_cast<Bytef*>(AOut);
    FStream.avail_out = static_cast<uInt>(std::min(AMax, Step));
    const uInt given = FStream.avail_in;
    int result = Z_OK;
    if (FEnded && given) {
      inflateReset(&FStream);  // another member follows
      FEnded = false;
    }
    if (!FEnded) result = inflate(&FStream, Z_NO_FLUSH);  // output may be pending with no input
    AIn.remove_prefix(given - FStream.avail_in);
    const std::size_t written = std::min(AMax, Step) - FStream.avail_out;
    if (result == Z_STREAM_END) FEnded = true;
    else if (result != Z_OK && result != Z_BUF_ERROR)
      throw TFileError("cannot read " + FName + ": invalid gzip data" +
                       (FStream.msg ? std::string(" (") + FStream.msg + ")" : std::string()));
    if (AAtEnd && AIn.empty() && !written && !FEnded)
      throw TFileError("cannot read " + FName + ": the gzip data ends early");
    return written;
  }

private:
  std::string FName;
  z_stream FStream{};
  bool FEnded = false;
};
#endif

#ifdef TARVEX_HAVE_ZSTD
class TZstdDecoder : public TDecoder {
public:
  explicit TZstdDecoder(std::string AName) : FName(std::move(AName)), FContext(ZSTD_createDCtx()) {
    if (!FContext) throw std::bad_alloc();
  }
  ~TZstdDecoder() override { ZSTD_freeDCtx(FContext); }
  std::size_t Decode(std::string_view& AIn, char* AOut, std::size_t AMax, bool AAtEnd) override {
    ZSTD_inBuffer in{AIn.data(), AIn.size(), 0};
    ZSTD_outBuffer out{AOut, AMax, 0};
    const std::size_t result = ZSTD_decompressStream(FContext, &out, &in);
    if (ZSTD_isError(result))
      throw TFileError("cannot read " + FName + ": invalid zstd data (" + ZSTD_getErrorName(result) + ")");
    AIn.remove_prefix(in.pos);
    if (in.pos || out.pos) FFramed = result == 0;  // with nothing to do, zstd waits for a next frame
    // what is left inside zstd comes out once there is room for it
    if (AAtEnd && AIn.empty() && !out.pos && !FFramed)
      throw TFileError("cannot read " + FName + ": the zstd data ends early");
    return out.pos;
  }

private:
  std::string FName;
  ZSTD_DCtx* FContext;
  bool FFramed = true;
};
#endif


std::string Reason(const std::string& AWhat, const std::string& AName) {
  return "cannot " + AWhat + " " + AName + ": " + std::strerror(errno);
}

// The temporary output file, for the signal handler to remove.
char GTemporary[4096];
volatile std::sig_atomic_t GHaveTemporary = 0;

extern "C" void RemoveTemporary(int ASignal) {
  if (GHaveTemporary) unlink(GTemporary);
  std::signal(ASignal, SIG_DFL);
  std::raise(ASignal);
}

// The named temporary file, for the handler; ANAME fits (checked).
void Remember(const std::string& AName) {
  std::memcpy(GTemporary, AName.c_str(), AName.size() + 1);
  GHaveTemporary = 1;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, RemoveTemporary);
}

// The live mapping, and the error line for a read past the end of a file
// that another process cut short while it was mapped.
const char* volatile GMappedFrom = nullptr;
const char* volatile GMappedTo = nullptr;
char GCutShort[4200];
std::size_t GCutShortLength = 0;

// The writer and the handler meet here, so that output ends after a
// whole write of records, never inside one: the handler waits for a write
// under way, and a write does not begin once the cut was met.
std::atomic<bool> GWriting{false};
std::atomic<bool> GCut{false};

extern "C" void OnBusError(int ASignal, siginfo_t* AInfo, void*) {
  const auto* at = static_cast<const char*>(AInfo->si_addr);
  if (at < GMappedFrom || at >= GMappedTo) {
    std::signal(ASignal, SIG_DFL);
    return;  // not ours: the fault comes again, and ends the process as it would have
  }
  static std::atomic_flag said;  // starts clear
  if (said.test_and_set())
    for (;;) pause();  // another thread met the cut first, and ends the process
  GCut = true;
  while (GWriting) {
    const timespec pauseFor{0, 1000000};
    nanosleep(&pauseFor, nullptr);
  }
  if (GHaveTemporary) unlink(GTemporary);
  (void)!write(2, GCutShort, GCutShortLength);
  _exit(1);
}

void CatchCutShort(const std::string& AName, const char* AFrom, std::size_t ALength) {
  // on a terminal a progress bar may be showing
  const std::string line = std::string(isatty(2) ? "\r\033[K" : "") + "error: cannot read " + AName +
                           ": it was cut short while it was read\n";
  GCutShortLength = std::min(line.size(), sizeof GCutShort);
  std::memcpy(GCutShort, line.data(), GCutShortLength);
  GMappedFrom = AFrom;
  GMappedTo = AFrom + ALength;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

std::unique_ptr<TDecoder> DecoderFor(std::string_view AStart, const std::string& AName) {
  const bool gzip = AStart.substr(0, 2) == "\x1f\x8b";
  const bool zstd = AStart.substr(0, 4) == "\x28\xb5\x2f\xfd";
#ifdef TARVEX_HAVE_ZLIB
  if (gzip) return std::make_unique<TGzipDecoder>(AName);
#endif
#ifdef TARVEX_HAVE_ZSTD
  if (zstd) return std::make_unique<TZstdDecoder>(AName);
#endif
  if (gzip || zstd)
    throw TFileError("cannot read " + AName + ": it is " + (gzip ? "gzip" : "zstd") +
                     "-compressed, and this build reads none (it was built without " + (gzip ? "zlib" : "libzstd") +
                     ")");
  return nullptr;
}

TInput::TInput(const std::string& AName) : FName(AName == "-" ? "standard input" : AName) {
  FFd = AName == "-" ? 0 : open(AName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) throw TFileError(Reason("open", AName));
  struct stat info {};
  if (fstat(FFd, &info) == 0 && S_ISREG(info.st_mode)) {
    FRegular = true;
    FSize = info.st_size;
  }
  // the magic bytes tell a compressed input, whatever its name
  static const std::atomic<bool> never{false};
  char start[4];
  std::size_t size = 0;
  while (size < sizeof start) {
    const std::size_t n = ReadRaw(start + size, sizeof start - size, never);
    if (!n) break;
    size += n;
  }
  FRaw.assign(start, size);
  FRawEnd = size < sizeof start;
  FDecoder = DecoderFor(FRaw, FName);
}

TInput::~TInput() {
  if (FFd > 0) close(FFd);
}

std::size_t TInput::Read(char* ABuffer, std::size_t AMax, const std::atomic<bool>& ACancel) {
  if (!FDecoder) {
    if (FRawAt == FRaw.size()) return ReadRaw(ABuffer, AMax, ACancel);
    const std::size_t n = std::min(AMax, FRaw.size() - FRawAt);
    std::memcpy(ABuffer, FRaw.data() + FRawAt, n);
    FRawAt += n;
    return n;
  }
  constexpr std::size_t RawBlock = 1 << 20;
  while (!ACancel.load()) {
    std::string_view in(FRaw.data() + FRawAt, FRaw.size() - FRawAt);
    const std::size_t before = in.size();
    const std::size_t n = FDecoder->Decode(in, ABuffer, AMax, FRawEnd);
    FRawAt += before - in.size();
    if (n) return n;
    if (FRawAt == FRaw.size()) {
      if (FRawEnd) return 0;
      FRaw.resize(RawBlock);
      FRaw.resize(ReadRaw(FRaw.data(), RawBlock, ACancel));
      FRawAt = 0;
      FRawEnd = FRaw.empty();
    }
  }
  return 0;
}

std::size_t TInput::ReadRaw(char* ABuffer, std::size_t AMax, const std::atomic<bool>& ACancel) {
  while (!ACancel.load()) {
    pollfd ready{FFd, POLLIN, 0};
    if (!FRegular && poll(&ready, 1, 100) == 0) continue;
    const ssize_t n = read(FFd, ABuffer, AMax);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TFileError(Reason("read", FName));
    return static_cast<std::size_t>(n);
  }
  return 0;
}

bool TInput::Append(std::string& ABuffer, std::size_t AMax) {
  static const std::atomic<bool> never{false};
  const std::size_t used = ABuffer.size();
  ABuffer.resize(used + AMax);
  const std::size_t n = Read(ABuffer.data() + used, AMax, never);
  ABuffer.resize(used + n);
  return n > 0;
}

TMapping::~TMapping() {
  if (!FBase) return;
  GMappedTo = GMappedFrom;
  munmap(FBase, FLength);
}

bool TMapping::Map(TInput& AInput, std::size_t ABack) {
  struct stat info {};
  if (!AInput.IsRegular() || AInput.FRawAt != AInput.FRaw.size() || fstat(AInput.FFd, &info) != 0) return false;
  const off_t position = lseek(AInput.FFd, 0, SEEK_CUR);
  if (position < 0 || static_cast<std::size_t>(position) < ABack || info.st_size <= position) return false;
  const auto start = static_cast<std::size_t>(position) - ABack;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t from = start / page * page;
  const std::size_t length = static_cast<std::size_t>(info.st_size) - from;
  void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, AInput.FFd, static_cast<off_t>(from));
  if (base == MAP_FAILED) return false;
  if (lseek(AInput.FFd, info.st_size, SEEK_SET) < 0) {
    munmap(base, length);
    return false;
  }
  FBase = FReleased = static_cast<char*>(base);
  FLength = length;
  CatchCutShort(AInput.FName, FBase, FLength);
  FData = FBase + (start - from);
  FSize = static_cast<std::size_t>(info.st_size) - start;
  return true;
}

void TMapping::Release(const char* AUpTo) {
  constexpr std::size_t Step = std::size_t(8) << 20;  // each release interrupts every thread's CPU
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t upTo = static_cast<std::size_t>(AUpTo - FBase) / page * page;
  if (upTo < static_cast<std::size_t>(FReleased - FBase) + Step) return;
  madvise(FReleased, FBase + upTo - FReleased, MADV_DONTNEED);
  FReleased = FBase + upTo;
}

TOutput::TOutput(const std::string& AName) : FName(AName) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE, and ends the run quietly
  if (AName.empty()) {
    FTerminal = isatty(1);
    return;
  }
  // a pipe, a device (/dev/null, a FIFO) or a link to a descriptor
  // (/dev/stdout) is written as standard output is: renamed over, it would
  // be a plain file in its place
  if (Ev::System::FileIsDevice(AName)) {
    std::error_code reason;
    FFd = Ev::System::FileOpen(AName, true, reason);
    if (FFd < 0) throw TFileError("cannot open " + AName + ": " + reason.message());
    FTerminal = isatty(FFd);
    return;
  }
  // through a link, the file it leads to is replaced and the link kept
  FTarget = Ev::System::FileLinkTarget(AName);
  // the file keeps the mode it had; a new one gets the usual mode
  struct stat info {};
  mode_t mode = 0;
  if (stat(FTarget.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
#ifdef O_TMPFILE
  // a file without a name until it is complete: a run killed meanwhile
  // (SIGKILL, a file size limit) leaves nothing behind
  const std::size_t slash = FTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FTarget.substr(0, slash);
  FFd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (FFd >= 0) {
    FUnnamed = true;
    fchmod(FFd, mode);
    return;
  }
#endif
  // where the file system has no such files: a named one, removed on the
  // way out and on the signals that can be caught
  FTemporary = FTarget + ".tarvex-XXXXXX";
  if (FTemporary.size() >= sizeof GTemporary) throw TFileError("cannot write " + AName + ": name too long");
  FFd = mkstemp(FTemporary.data());
  if (FFd < 0) throw TFileError(Reason("create a temporary file beside", AName));
  Remember(FTemporary);
  fchmod(FFd, mode);
}

TOutput::~TOutput() {
  if (FTarget.empty()) {
    if (FFd > 2) close(FFd);
    return;
  }
  if (FFd >= 0) close(FFd);
  if (!FTemporary.empty()) unlink(FTemporary.c_str());
  GHaveTemporary = 0;
}

bool TOutput::Write(std::string_view AText) {
  GWriting = true;
  if (GCut) {
    GWriting = false;
    for (;;) pause();  // the handler ends the process
  }
  struct TDone {
    ~TDone() { GWriting = false; }
  } done;
  while (!AText.empty()) {
    const ssize_t n = write(FFd, AText.data(), AText.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return false;
    if (n < 0) throw TFileError(Reason("write", FName.empty() ? "standard output" : FName));
    AText.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Synced first, so that the file put in place holds what was written.
// An unnamed file is linked to a fresh name beside the target (a link
// cannot replace a file) and renamed over it.
void TOutput::Commit() {
  if (FTarget.empty()) return;
  if (const int reason = Ev::System::FileSync(FFd)) {
    errno = reason;
    throw TFileError(Reason("write", FName));
  }
  if (FUnnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(FFd);
    for (int attempt = 0;; ++attempt) {
      FTemporary = FTarget + ".tarvex-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
      if (FTemporary.size() >= sizeof GTemporary) throw TFileError("cannot write " + FName + ": name too long");
      Remember(FTemporary);
      // without /proc, the descriptor itself (which needs a privilege)
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, FTemporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && linkat(FFd, "", AT_FDCWD, FTemporary.c_str(), AT_EMPTY_PATH) == 0))
        break;
      const int failure = errno;
      GHaveTemporary = 0;
      if (failure == EEXIST && attempt < 100) continue;  // left by another run
      FTemporary.clear();
      errno = failure;
      throw TFileError(Reason("write", FName));
    }
  }
  if (close(FFd) != 0) {
    FFd = -1;
    throw TFileError(Reason("write", FName));
  }
  FFd = -1;
  if (const std::error_code reason = Ev::System::FileRenameOver(FTemporary, FTarget))
    throw TFileError("cannot replace " + FName + ": " + reason.message());
  FTemporary.clear();
  GHaveTemporary = 0;
}

}  // namespace Tool::Records
