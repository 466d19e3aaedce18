#include "stream.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace Tool::Records {

namespace {

constexpr std::size_t ChunkBytes = 256 << 10;

// Bytes as read, in a block that is not cleared first.
struct TBuffer {
  struct TFree {
    void operator()(char* ABlock) const { std::free(ABlock); }
  };
  std::unique_ptr<char[], TFree> Data;
  std::size_t Size = 0;
  std::size_t Capacity = 0;
  TBuffer() = default;
  explicit TBuffer(std::size_t ACapacity) : Data(static_cast<char*>(std::malloc(ACapacity))), Capacity(ACapacity) {
    if (!Data) throw std::bad_alloc();
  }
  std::string_view View() const { return {Data.get(), Size}; }
};

struct TChunk {
  int64_t Index = 0;
  TBuffer Bytes;
  std::string_view Mapped;  // or its bytes in place, in the mapped file
  std::string Failure;  // a chunk that could not be read or cut: its message
  bool Unread = false;  // the input failed (no line to name), rather than a record
};

struct TDone {
  TChunkResult Result;
  int64_t Bytes = 0;
  const char* MappedEnd = nullptr;  // the mapped bytes before it are done with
  std::string Failure;
};

// Hands chunks from the reader to the workers and results to the writer,
// with at most Window chunks between reading and writing.
class TPipeline {
public:
  explicit TPipeline(std::size_t AWindow) : FWindow(AWindow) {}

  std::atomic<bool> Cancel{false};

  // Once the workers are known: two chunks each in flight, and two more.
  void SetWindow(std::size_t AWindow) {
    std::lock_guard<std::mutex> lock(FLock);
    FWindow = AWindow;
    FRoom.notify_all();
  }
  // A thread that cannot go on (out of memory): the run stops with its
  // message, kept without allocating.
  void Break(const char* AWhy) noexcept {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FBroken[0]) std::snprintf(FBroken, sizeof FBroken, "%s", AWhy);
    Cancel = true;
    FRoom.notify_all();
    FWork.notify_all();
    FDoneChanged.notify_all();
  }
  std::optional<std::string> Broken() {
    std::lock_guard<std::mutex> lock(FLock);
    return FBroken[0] ? std::optional<std::string>(FBroken) : std::nullopt;
  }

  // The reader: false once the run was cancelled.
  bool Push(TChunk AChunk) {
    std::unique_lock<std::mutex> lock(FLock);
    FRoom.wait(lock, [&] { return Cancel || AChunk.Index - FWritten < static_cast<int64_t>(FWindow); });
    if (Cancel) return false;
    FJobs.push_back(std::move(AChunk));
    FWork.notify_one();
    return true;
  }
  void Close(int64_t AChunks) {
    std::lock_guard<std::mutex> lock(FLock);
    FTotal = AChunks;
    FWork.notify_all();
    FDoneChanged.notify_all();
  }
  // A worker: false when no chunk will come.
  bool Take(TChunk& AChunk) {
    std::unique_lock<std::mutex> lock(FLock);
    FWork.wait(lock, [&] { return Cancel || !FJobs.empty() || FTotal >= 0; });
    if (Cancel || FJobs.empty()) return false;
    AChunk = std::move(FJobs.front());
    FJobs.pop_front();
    return true;
  }
  void Finish(int64_t AIndex, TDone ADone) {
    std::lock_guard<std::mutex> lock(FLock);
    FDone.emplace(AIndex, std::move(ADone));
    if (AIndex == FWritten) FDoneChanged.notify_one();
  }
  // The writer: the next result in order, false after the last.
  bool Next(TDone& ADone) {
    std::unique_lock<std::mutex> lock(FLock);
    FDoneChanged.wait(lock, [&] { return Cancel || FDone.count(FWritten) || FWritten == FTotal; });
    const auto it = FDone.find(FWritten);
    if (it == FDone.end()) return false;
    ADone = std::move(it->second);
    FDone.erase(it);
    ++FWritten;
    FRoom.notify_one();
    return true;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(FLock);
    Cancel = true;
    FRoom.notify_all();
    FWork.notify_all();
    FDoneChanged.notify_all();
  }

private:
  std::size_t FWindow;
  char FBroken[256] = {};
  std::mutex FLock;
  std::condition_variable FRoom;         // the reader waits for the window
  std::condition_variable FWork;         // the workers wait for chunks
  std::condition_variable FDoneChanged;  // the writer waits for the next result
  std::deque<TChunk> FJobs;
  std::map<int64_t, TDone> FDone;
  int64_t FWritten = 0;
  int64_t FTotal = -1;
};

// Cuts the mapped part of a file into chunks that end at record
// boundaries, all but its last stretch, which it leaves in ACarry; false
// when the run ends here (cancelled, or a record too long).
bool CutMapped(const TReadPlan& APlan, std::string_view AMapped, std::string& ACarry, int64_t& AIndex,
               TPipeline& APipeline) {
  std::size_t want = ChunkBytes;
  while (want < AMapped.size()) {
    const std::string_view window = AMapped.substr(0, want);
    std::size_t cut = CompleteRecords(APlan, window);
    if (cut == 0 && want < MaxRecordBytes) {
      want *= 2;  // a long record: a window twice the size
      continue;
    }
    TChunk chunk;
    chunk.Index = AIndex;
    if (cut == 0) {
      chunk.Failure = "record longer than 256 MiB";
      cut = window.size();
    }
    chunk.Mapped = window.substr(0, cut);
    const bool last = !chunk.Failure.empty();
    if (!APipeline.Push(std::move(chunk))) return false;
    ++AIndex;
    if (last) return false;
    AMapped.remove_prefix(cut);
    want = ChunkBytes;
  }
  // the end goes the way of other input: the file may have grown since
  ACarry.assign(AMapped);
  return true;
}

// Cuts the input into chunks that end at record boundaries; a record that
// will not end within MaxRecordBytes becomes a failing chunk of its own.
void ReadChunks(const TReadPlan& APlan, TInput& AInput, std::string ACarry, const TMapping& AMapping,
                TPipeline& APipeline) {
  int64_t index = 0;
  try {
    bool more = !AMapping.View().data() || CutMapped(APlan, AMapping.View(), ACarry, index, APipeline);
    if (!more) ACarry.clear();
    std::size_t capacity = ChunkBytes;
    while (more || !ACarry.empty()) {
      TChunk chunk;
      chunk.Index = index;
      // the part record left over from the last chunk, then new bytes
      TBuffer& bytes = chunk.Bytes = TBuffer(std::max(capacity, ACarry.size() + ChunkBytes));
      std::memcpy(bytes.Data.get(), ACarry.data(), ACarry.size());
      bytes.Size = ACarry.size();
      while (more && bytes.Size < bytes.Capacity) {
        const std::size_t n = AInput.Read(bytes.Data.get() + bytes.Size, bytes.Capacity - bytes.Size, APipeline.Cancel);
        bytes.Size += n;
        more = n > 0;
      }
      if (APipeline.Cancel) break;
      std::size_t cut = more ? CompleteRecords(APlan, bytes.View()) : bytes.Size;
      capacity = ChunkBytes;
      if (cut == 0 && bytes.Size < MaxRecordBytes) {
        ACarry.assign(bytes.View());  // a long record: a block twice the size
        capacity = bytes.Capacity * 2;
        continue;
      }
      if (cut == 0) {
        chunk.Failure = "record longer than 256 MiB";
        cut = bytes.Size;
        more = false;
      }
      ACarry.assign(bytes.View().substr(cut));
      bytes.Size = cut;
      const bool last = !chunk.Failure.empty();
      if (bytes.Size == 0) break;  // the input ended with the last chunk
      if (!APipeline.Push(std::move(chunk))) break;
      ++index;
      if (last) break;
    }
  } catch (const std::exception& e) {
    try {
      TChunk chunk;
      chunk.Index = index;
      chunk.Failure = e.what();
      chunk.Unread = true;
      if (APipeline.Push(std::move(chunk))) ++index;
    } catch (const std::exception&) {
      APipeline.Break(e.what());
    }
  }
  APipeline.Close(index);
}

void Work(const TQuery& AQuery, TPipeline& APipeline) {
  try {
    TRecordBatch batch;
    TChunk chunk;
    while (APipeline.Take(chunk)) {
      TDone done;
      const std::string_view bytes = chunk.Bytes.Data ? chunk.Bytes.View() : chunk.Mapped;
      done.Bytes = static_cast<int64_t>(bytes.size());
      if (!chunk.Bytes.Data) done.MappedEnd = bytes.data() + bytes.size();
      done.Failure = chunk.Failure;
      try {
        if (done.Failure.empty()) RunChunk(AQuery, bytes, batch, done.Result);
        else if (!chunk.Unread) done.Result.Stop = TRecordProblem{0, chunk.Failure};
      } catch (const std::exception& e) {
        done.Failure = e.what();  // out of memory, say: the run cannot go on
      }
      APipeline.Finish(chunk.Index, std::move(done));
    }
  } catch (const std::exception& e) {
    APipeline.Break(e.what());  // not even the failure could be handed on
  }
}

// " 42% [############                  ] 138 of 331 MiB" on standard
// error, drawn again at most ten times a second; not before half a second
// has passed, so that a short run (or one cut short by | head) leaves no
// bar among the lines of its output.
class TProgress {
public:
  TProgress(bool AShow, int64_t ASize)
      : FShow(AShow), FSize(std::max<int64_t>(ASize, 1)),
        FLast(std::chrono::steady_clock::now() + std::chrono::milliseconds(400)) {}
  void Draw(int64_t ADone) {
    if (!FShow) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    const int64_t percent = std::min<int64_t>(100, ADone * 100 / FSize);
    const int width = 30, filled = static_cast<int>(percent * width / 100);
    char line[128];
    std::snprintf(line, sizeof line, "\r%3d%% [%.*s%*s] %lld of %lld MiB", static_cast<int>(percent), filled,
                  "##############################", width - filled, "", static_cast<long long>(ADone >> 20),
                  static_cast<long long>(FSize >> 20));
    Put(line);
    FDrawn = true;
  }
  void Erase() {
    if (FShow && FDrawn) Put("\r\033[K");
    FDrawn = false;
  }

private:
  static void Put(std::string_view AText) {
    if (write(2, AText.data(), AText.size()) < 0) {}
  }
  const bool FShow;
  const int64_t FSize;
  bool FDrawn = false;
  std::chrono::steady_clock::time_point FLast;
};

std::atomic<int> GThreadsAllowed{-1};

// A thread, or std::system_error when the system refuses one (or a test
// has it refuse).
template <typename... TArgs>
std::thread StartThread(TArgs&&... AArgs) {
  for (int left = GThreadsAllowed.load(); left >= 0;) {
    if (left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (GThreadsAllowed.compare_exchange_weak(left, left - 1)) break;
  }
  return std::thread(std::forward<TArgs>(AArgs)...);
}

}  // namespace

void RefuseThreadsAfter(int AThreads) { GThreadsAllowed = AThreads; }

TStreamTotals RunStream(const TQuery& AQuery, TInput& AInput, std::string APending, int64_t AHeaderBytes,
                        int64_t AHeaderLines, TOutput& AOutput, const TStreamOptions& AOptions) {
#ifdef __GLIBC__
  // Chunks, results and output texts are large blocks freed and taken
  // again all the time: from the heap they are reused, through mmap each
  // one costs page faults that serialise every thread on the address space.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Each arena reserves 64 MiB of address space: one a thread would make
  // a memory limit (ulimit -v) fail with many threads on a small file.
  mallopt(M_ARENA_MAX, 8);
#endif
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = AOptions.Threads > 0 ? static_cast<std::size_t>(AOptions.Threads) : cores;
  TPipeline pipeline(4);
  TProgress progress(AOptions.Progress, AInput.GetSize());

  TMapping mapping;
  if (mapping.Map(AInput, APending.size())) APending.clear();  // its bytes start the mapping
  // The run needs the reader and one worker; the system may refuse more
  // (a process or memory limit), and those that started do all the work.
  std::thread reader;
  std::vector<std::thread> pool;
  const auto stop = [&] {
    pipeline.Stop();
    if (reader.joinable()) reader.join();
    for (std::thread& t : pool) t.join();
    progress.Erase();
  };
  try {
    reader = StartThread(ReadChunks, std::cref(AQuery.Plan), std::ref(AInput), std::move(APending), std::cref(mapping),
                         std::ref(pipeline));
    while (pool.size() < workers) pool.push_back(StartThread(Work, std::cref(AQuery), std::ref(pipeline)));
  } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
    if (pool.empty()) {
      stop();
      throw TFileError(std::string("cannot start a thread: ") + e.what());
    }
  }
  pipeline.SetWindow(2 * pool.size() + 2);

  TStreamTotals totals;
  int64_t lines = AHeaderLines, bytes = AHeaderBytes;
  TDone done;
  try {
    while (pipeline.Next(done)) {
      if (!done.Failure.empty() && !done.Result.Stop) {
        totals.Stop = done.Failure;
        break;
      }
      // the terminal shows output and bar alike: the bar steps aside
      if (AOutput.IsTerminal()) progress.Erase();
      if (!AOutput.Write(done.Result.Text)) {
        totals.Closed = true;
        break;
      }
      if (done.MappedEnd) mapping.Release(done.MappedEnd);
      totals.Written += done.Result.Written;
      if (AQuery.Aggregating()) totals.Groups.Merge(std::move(done.Result.Groups), AQuery.Functions);
      totals.Skipped += done.Result.Skipped;
      if (done.Result.Stop) {
        totals.Stop = "line " + std::to_string(lines + done.Result.Stop->Line + 1) + ": " + done.Result.Stop->Message;
        break;
      }
      lines += done.Result.LineFeeds;
      bytes += done.Bytes;
      progress.Draw(bytes);
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (const std::optional<std::string> broken = pipeline.Broken(); broken && !totals.Stop && !totals.Closed)
    totals.Stop = *broken;
  return totals;
}

}  // namespace Tool::Records
