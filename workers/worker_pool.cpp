// The worker pool: threads that sleep until a job is posted, claim its tasks
// by number and count the tasks finished; the caller claims tasks too and
// returns when the count is complete, without waiting for workers that woke
// too late to find any task.
#include "workers/worker_pool.h"

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The claim word of a job: its serial (24 bits), its task count and the next
// task number to claim (20 bits each), changed only by compare-and-swap.
constexpr int COUNT_BITS = 20;
constexpr std::uint64_t FIELD = (std::uint64_t{1} << COUNT_BITS) - 1;
inline int next_of(std::uint64_t w) { return static_cast<int>(w & FIELD); }
inline int count_of(std::uint64_t w) { return static_cast<int>((w >> COUNT_BITS) & FIELD); }

struct WorkerPool {
  // Per run: the worker threads (worker_count() - 1 of them).
  std::vector<std::thread> threads;
  // Per job. The caller writes `task` and `context`, then publishes the
  // claim word (release). A worker reads them only after it has claimed a
  // task of that job (acquire), and the caller writes the next job only
  // after every task of this one is done, so they are stable while read.
  // `done` counts finished tasks (the caller sleeps on it); `posted` is
  // bumped once per job and at stop (the workers sleep on it).
  void (*task)(void*, int) = nullptr;
  void* context = nullptr;
  std::uint32_t serial = 0;
  std::atomic<std::uint64_t> claim{0};
  std::atomic<int> done{0};
  std::atomic<std::uint32_t> posted{0};
  std::atomic<bool> quit{false};

  ~WorkerPool() { stop(); }
  void stop();
  void start(int workers);
};

WorkerPool pool;
// Whether this thread is running a task (a nested run_tasks runs inline).
thread_local bool in_task = false;

// Claims and runs tasks of the job in force until none is left.
void run_claimed() {
  in_task = true;
  std::uint64_t w = pool.claim.load(std::memory_order_acquire);
  while (next_of(w) < count_of(w)) {
    if (!pool.claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
      continue;
    const int count = count_of(w);
    pool.task(pool.context, next_of(w));
    if (pool.done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) pool.done.notify_all();
    w = pool.claim.load(std::memory_order_acquire);
  }
  in_task = false;
}

void worker_main() {
  for (;;) {
    const std::uint32_t seen = pool.posted.load(std::memory_order_acquire);
    if (pool.quit.load(std::memory_order_acquire)) return;
    run_claimed();
    pool.posted.wait(seen, std::memory_order_acquire);
  }
}

void WorkerPool::stop() {
  quit.store(true, std::memory_order_release);
  posted.fetch_add(1, std::memory_order_acq_rel);
  posted.notify_all();
  for (std::thread& t : threads) t.join();
  threads.clear();
  quit.store(false, std::memory_order_relaxed);
}

void WorkerPool::start(int workers) {
  for (int k = 0; k < workers; ++k) threads.emplace_back(worker_main);
}

}  // namespace

int default_worker_count() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  return n < MAX_DEFAULT_WORKERS ? n : MAX_DEFAULT_WORKERS;
}

void set_worker_count(int count) {
  if (count < 1) count = 1;
  if (count > MAX_WORKERS) count = MAX_WORKERS;
  if (count == worker_count()) return;
  pool.stop();
  pool.start(count - 1);
}

int worker_count() { return static_cast<int>(pool.threads.size()) + 1; }

void run_tasks(int count, void (*task)(void*, int), void* context) {
  if (count <= 0) return;
  if (pool.threads.empty() || in_task || count == 1 || count > MAX_TASKS) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  pool.task = task;
  pool.context = context;
  pool.serial = (pool.serial + 1) & 0xFFFFFF;
  pool.done.store(0, std::memory_order_relaxed);
  pool.claim.store(std::uint64_t{pool.serial} << (2 * COUNT_BITS) |
                       static_cast<std::uint64_t>(count) << COUNT_BITS,
                   std::memory_order_release);
  pool.posted.fetch_add(1, std::memory_order_release);
  pool.posted.notify_all();
  run_claimed();
  for (int d; (d = pool.done.load(std::memory_order_acquire)) != count;)
    pool.done.wait(d, std::memory_order_acquire);
}
