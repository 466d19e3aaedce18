#include "tarvex/columns/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace Ev::Workers {

namespace {

// One kept thread: it waits for a task, runs it, says so, and waits again.
struct THelper {
  std::mutex Lock;
  std::condition_variable Wake;  // a task, or the end
  std::condition_variable Done;  // the task has returned
  const std::function<void()>* Task = nullptr;  // under Lock; nullptr once done
  bool Quit = false;

  void Loop() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Wake.wait(lock, [this] { return Task || Quit; });
      if (!Task) return;
      const std::function<void()>* task = Task;
      lock.unlock();
      (*task)();
      lock.lock();
      Task = nullptr;
      Done.notify_one();
    }
  }
  void Give(const std::function<void()>* ATask) {
    {
      const std::lock_guard<std::mutex> guard(Lock);
      Task = ATask;
    }
    Wake.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    Done.wait(lock, [this] { return !Task; });
  }
  void End() {
    {
      const std::lock_guard<std::mutex> guard(Lock);
      Quit = true;
    }
    Wake.notify_one();
  }
};

struct TPool {
  explicit TPool(TPool* AForgotten) : Forgotten(AForgotten) { Idle.reserve(Keep); }
  const std::size_t Keep = std::max(1u, std::thread::hardware_concurrency());
  std::mutex Lock;  // over Idle
  std::vector<std::shared_ptr<THelper>> Idle;  // never more than Keep: adding one allocates nothing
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
  std::vector<std::shared_ptr<THelper>> helpers;
  TPool* pool = nullptr;
  try {
    if (AHelpers > 0) {
      pool = &ThePool();
      helpers.reserve(static_cast<std::size_t>(AHelpers));  // so that adding a started one cannot fail
      {
        const std::lock_guard<std::mutex> guard(pool->Lock);
        while (static_cast<int64_t>(helpers.size()) < AHelpers && !pool->Idle.empty()) {
          helpers.push_back(std::move(pool->Idle.back()));
          pool->Idle.pop_back();
        }
      }
      for (const std::shared_ptr<THelper>& helper : helpers) helper->Give(&ATask);
      while (static_cast<int64_t>(helpers.size()) < AHelpers) {
        auto helper = std::make_shared<THelper>();
        helper->Task = &ATask;
        std::thread([helper] { helper->Loop(); }).detach();
        helpers.push_back(std::move(helper));
      }
    }
  } catch (const std::system_error&) {  // refused: the threads got so far do the work
  } catch (const std::bad_alloc&) {
  }
  ATask();
  for (const std::shared_ptr<THelper>& helper : helpers) helper->Wait();
  if (helpers.empty()) return;
  const std::lock_guard<std::mutex> guard(pool->Lock);
  for (std::shared_ptr<THelper>& helper : helpers) {
    if (pool->Idle.size() < pool->Keep) pool->Idle.push_back(std::move(helper));
    else helper->End();
  }
}

int64_t IdleThreads() {
  TPool& pool = ThePool();
  const std::lock_guard<std::mutex> guard(pool.Lock);
  return static_cast<int64_t>(pool.Idle.size());
}

}  // namespace Ev::Workers
