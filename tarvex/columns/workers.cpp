#include "tarvex/columns/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace Ev::Workers {

namespace {

// One kept thread: it waits for a task, runs it, says so, and waits again
// until it is told to end; then it frees itself. Whoever holds it (the
// pool's idle list, or a run) links it through Next, so that taking and
// giving back threads allocates nothing.
struct THelper {
  std::mutex Lock;
  std::condition_variable Wake;  // a task, or the end
  std::condition_variable Done;  // the task has returned
  const std::function<void()>* Task = nullptr;  // under Lock; nullptr once done
  bool Started = false;                          // under Lock: Task is running
  bool Quit = false;
  THelper* Next = nullptr;

  void Loop() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Wake.wait(lock, [this] { return Task || Quit; });
      if (!Task) return;
      const std::function<void()>* task = Task;
      Started = true;
      lock.unlock();
      (*task)();
      lock.lock();
      Task = nullptr;
      Started = false;
      Done.notify_one();
    }
  }
  void Give(const std::function<void()>* ATask) {
    const std::lock_guard<std::mutex> guard(Lock);
    Task = ATask;
    Wake.notify_one();
  }
  // Until the task has returned; a task not started yet is taken back.
  void Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    if (!Started) Task = nullptr;
    Done.wait(lock, [this] { return !Task; });
  }
  // Under the lock: once it is released the thread may free this.
  void End() {
    const std::lock_guard<std::mutex> guard(Lock);
    Quit = true;
    Wake.notify_one();
  }
};

struct TPool {
  explicit TPool(TPool* AForgotten) : Forgotten(AForgotten) {}
  const std::size_t Keep = std::max(1u, std::thread::hardware_concurrency());
  std::mutex Lock;  // over Idle and IdleCount
  THelper* Idle = nullptr;
  std::size_t IdleCount = 0;
  TPool* const Forgotten;  // the parent's pool in a forked child, kept reachable, never used
};

std::atomic<TPool*> GPool{nullptr};
std::atomic<TPool*> GForgotten{nullptr};

// A forked child has none of its parent's threads: it must not wait for
// them, nor touch a lock that one of them may have held. It starts a pool
// of its own on first use.
[[maybe_unused]] void ForgetThreads() {
  if (TPool* pool = GPool.exchange(nullptr)) GForgotten.store(pool);
}

TPool& ThePool() {
#ifndef _WIN32
  static const bool watched = [] { return pthread_atfork(nullptr, nullptr, ForgetThreads) == 0; }();
  (void)watched;
#endif
  if (TPool* pool = GPool.load(std::memory_order_acquire)) return *pool;
  auto fresh = std::make_unique<TPool>(GForgotten.load());
  TPool* none = nullptr;
  if (GPool.compare_exchange_strong(none, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
  return *none;  // another thread made it first
}

}  // namespace

void RunTogether(int64_t AHelpers, const std::function<void()>& ATask) {
  THelper* helpers = nullptr;  // this run's, linked through Next
  TPool* pool = nullptr;
  try {
    if (AHelpers > 0) {
      pool = &ThePool();
      {
        const std::lock_guard<std::mutex> guard(pool->Lock);
        for (; AHelpers > 0 && pool->Idle; --AHelpers, --pool->IdleCount) {
          THelper* helper = pool->Idle;
          pool->Idle = helper->Next;
          helper->Next = helpers;
          helpers = helper;
        }
      }
      for (THelper* helper = helpers; helper; helper = helper->Next) helper->Give(&ATask);
      for (; AHelpers > 0; --AHelpers) {
        auto helper = std::make_unique<THelper>();
        helper->Task = &ATask;
        std::thread([raw = helper.get()] {
          raw->Loop();
          delete raw;
        }).detach();
        THelper* started = helper.release();
        started->Next = helpers;
        helpers = started;
      }
    }
  } catch (const std::system_error&) {  // refused: the threads got so far do the work
  } catch (const std::bad_alloc&) {
  }
  ATask();
  for (THelper* helper = helpers; helper; helper = helper->Next) helper->Wait();
  if (!helpers) return;
  const std::lock_guard<std::mutex> guard(pool->Lock);
  while (THelper* helper = helpers) {
    helpers = helper->Next;
    if (pool->IdleCount < pool->Keep) {
      helper->Next = pool->Idle;
      pool->Idle = helper;
      ++pool->IdleCount;
    } else {
      helper->End();
    }
  }
}

int64_t IdleThreads() {
  TPool& pool = ThePool();
  const std::lock_guard<std::mutex> guard(pool.Lock);
  return static_cast<int64_t>(pool.IdleCount);
}

}  // namespace Ev::Workers
