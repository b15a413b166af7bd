// The worker pool: threads that sleep until a job is posted, claim its tasks
// by number and count the tasks finished; the owner claims tasks of the job
// it waits for and returns when the count is complete, without waiting for
// workers that woke too late to find any task. Threads beyond the count in
// use (paced work needs fewer) sleep on that count and are not woken by jobs.
#include "workers/worker_pool.h"

#include <sched.h>

#include "workers/worker_pacing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The claim word of a job: its serial (24 bits), its task count and the next
// task number to claim (20 bits each), changed only by compare-and-swap.
constexpr int COUNT_BITS = 20;
constexpr std::uint64_t FIELD = (std::uint64_t{1} << COUNT_BITS) - 1;
inline int next_of(std::uint64_t w) { return static_cast<int>(w & FIELD); }
inline int count_of(std::uint64_t w) { return static_cast<int>((w >> COUNT_BITS) & FIELD); }

// How long a thread that ran out of work, or waits for a job's last tasks,
// watches before it sleeps: a wake-up costs tens of microseconds to more
// than a millisecond on a loaded machine, a following job often comes
// sooner. Bounded, so an idle pool uses no processor.
constexpr std::chrono::microseconds WATCH_TIME{50};

// Job records: slot 0 for run_tasks, the others for posted jobs.
constexpr int RUN_SLOT = 0;
constexpr int JOB_SLOTS = 1 + MAX_POSTED_JOBS;

struct Job {
  // Per job. The owner writes `task` and `context`, then publishes the claim
  // word (release). A worker reads them only after it has claimed a task of
  // that job (acquire), and the owner writes the next job of the slot only
  // after every task of this one is done, so they are stable while read.
  // `done` counts finished tasks (the owner sleeps on it).
  void (*task)(void*, int) = nullptr;
  void* context = nullptr;
  std::atomic<std::uint64_t> claim{0};
  std::atomic<int> done{0};
  // The owner's alone: the slot's serial, the job's task count, and whether
  // a posted job has not yet been waited for.
  std::uint32_t serial = 0;
  int count = 0;
  bool pending = false;
};

struct WorkerPool {
  // Per run: the worker threads (set_worker_count's count - 1 of them).
  std::vector<std::thread> threads;
  // The threads taking part in jobs, the owner included (1..threads + 1):
  // worker k takes part when k + 1 < active, the others sleep on `active`.
  // Written by the owner only; also bumped at stop.
  std::atomic<int> active{1};
  // The job records. `posted` is bumped once per job and at stop (the
  // workers sleep on it). `resting`: the owner has ended a unit of paced
  // work and waits for its time, so no job follows soon; a worker out of
  // tasks sleeps at once instead of watching. Cleared by the next job.
  Job jobs[JOB_SLOTS];
  std::atomic<std::uint32_t> posted{0};
  std::atomic<bool> resting{false};
  std::atomic<bool> quit{false};
  // Per paced run (the owner's): the pacing rule's window, and whether the
  // owner reports paced units.
  WorkerPacing pacing;
  bool paced = false;

  ~WorkerPool() { stop(); }
  void stop();
  void start(int workers);
};

WorkerPool pool;
// Whether this thread is running a task (a nested run_tasks runs inline).
thread_local bool in_task = false;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Watches for up to WATCH_TIME until ready() answers true.
template <typename Ready>
bool watch(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + WATCH_TIME;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      pause_briefly();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

// Claims one task of `job` and runs it; false when none is left.
bool run_one(Job& job) {
  std::uint64_t w = job.claim.load(std::memory_order_acquire);
  while (next_of(w) < count_of(w)) {
    if (!job.claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
      continue;
    const int count = count_of(w);
    const bool nested = in_task;
    in_task = true;
    job.task(job.context, next_of(w));
    in_task = nested;
    if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) job.done.notify_all();
    return true;
  }
  return false;
}

// A worker runs tasks, those of run_tasks first, until no job has any left.
void run_any() {
  for (int k = 0; k < JOB_SLOTS;) k = run_one(pool.jobs[k]) ? 0 : k + 1;
}

void worker_main(int index) {
  for (;;) {
    const std::uint32_t seen = pool.posted.load(std::memory_order_acquire);
    if (pool.quit.load(std::memory_order_acquire)) return;
    const int active = pool.active.load(std::memory_order_acquire);
    if (index + 1 >= active) {
      pool.active.wait(active, std::memory_order_acquire);
      continue;
    }
    run_any();
    if (!pool.resting.load(std::memory_order_acquire) &&
        watch([&] { return pool.posted.load(std::memory_order_acquire) != seen; }))
      continue;
    pool.posted.wait(seen, std::memory_order_acquire);
  }
}

// The owner: takes part in the job's unclaimed tasks, then waits for the
// rest; the slot is free again.
void finish(Job& job) {
  while (run_one(job)) {
  }
  const int count = job.count;
  if (!watch([&] { return job.done.load(std::memory_order_acquire) == count; }))
    for (int d; (d = job.done.load(std::memory_order_acquire)) != count;)
      job.done.wait(d, std::memory_order_acquire);
  job.pending = false;
}

void publish(Job& job, int count, void (*task)(void*, int), void* context) {
  job.task = task;
  job.context = context;
  job.count = count;
  job.serial = (job.serial + 1) & 0xFFFFFF;
  job.done.store(0, std::memory_order_relaxed);
  pool.resting.store(false, std::memory_order_relaxed);
  job.claim.store(std::uint64_t{job.serial} << (2 * COUNT_BITS) |
                      static_cast<std::uint64_t>(count) << COUNT_BITS,
                  std::memory_order_release);
  pool.posted.fetch_add(1, std::memory_order_release);
  pool.posted.notify_all();
}

void finish_posted_jobs() {
  for (Job& job : pool.jobs)
    if (job.pending) finish(job);
}

void WorkerPool::stop() {
  finish_posted_jobs();
  quit.store(true, std::memory_order_release);
  posted.fetch_add(1, std::memory_order_acq_rel);
  posted.notify_all();
  active.fetch_add(1, std::memory_order_acq_rel);
  active.notify_all();
  for (std::thread& t : threads) t.join();
  threads.clear();
  quit.store(false, std::memory_order_relaxed);
  active.store(1, std::memory_order_relaxed);
}

void WorkerPool::start(int workers) {
  active.store(workers + 1, std::memory_order_release);
  for (int k = 0; k < workers; ++k) threads.emplace_back(worker_main, k);
  pacing = WorkerPacing{};
}

// Sets the threads taking part (the owner's; between jobs or beside posted
// ones: a posted job's tasks are claimed by whoever runs).
void set_active(int n) {
  if (n == pool.active.load(std::memory_order_relaxed)) return;
  pool.active.store(n, std::memory_order_release);
  pool.active.notify_all();
}

// The job of `count` tasks runs on the caller alone.
bool inline_job(int count) { return worker_count() == 1 || in_task || count > MAX_TASKS; }

void run_inline(int count, void (*task)(void*, int), void* context) {
  for (int i = 0; i < count; ++i) task(context, i);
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
  finish_posted_jobs();
  pool.paced = false;
  if (count == static_cast<int>(pool.threads.size()) + 1) {
    set_active(count);
    return;
  }
  pool.stop();
  pool.start(count - 1);
}

int worker_count() { return pool.active.load(std::memory_order_relaxed); }

void pace_workers(long long busy_us, long long budget_us) {
  pool.paced = true;
  const int most = static_cast<int>(pool.threads.size()) + 1;
  set_active(pace_thread_count(pool.pacing, worker_count(), most, busy_us, budget_us));
  pool.resting.store(true, std::memory_order_release);
}

bool paced_workers() { return pool.paced; }

void unpace_workers() {
  if (!pool.paced) return;
  pool.paced = false;
  pool.pacing = WorkerPacing{};
  set_active(static_cast<int>(pool.threads.size()) + 1);
}

void run_tasks(int count, void (*task)(void*, int), void* context) {
  if (count <= 0) return;
  if (inline_job(count) || count == 1) return run_inline(count, task, context);
  Job& job = pool.jobs[RUN_SLOT];
  publish(job, count, task, context);
  finish(job);
}

TaskTicket post_tasks(int count, void (*task)(void*, int), void* context) {
  if (count <= 0) return 0;
  if (!inline_job(count))
    for (int k = RUN_SLOT + 1; k < JOB_SLOTS; ++k) {
      Job& job = pool.jobs[k];
      if (job.pending) continue;
      job.pending = true;
      publish(job, count, task, context);
      return k;
    }
  run_inline(count, task, context);
  return 0;
}

void wait_tasks(TaskTicket ticket) {
  if (ticket <= RUN_SLOT || ticket >= JOB_SLOTS) return;
  Job& job = pool.jobs[ticket];
  if (job.pending) finish(job);
}
