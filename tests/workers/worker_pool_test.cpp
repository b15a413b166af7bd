// The worker pool: every task of a job runs exactly once whatever the worker
// count, tasks are claimed in number order (a task may wait for a lower one),
// nested jobs run inline, posted jobs run beside the owner and beside
// run_tasks jobs, paced work takes only the threads it needs, and the counts
// are clamped.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "workers/worker_pacing.h"
#include "workers/worker_pool.h"

namespace {

TEST(WorkerPool, EveryTaskRunsOnceForEveryWorkerCount) {
  for (int workers : {1, 2, 3, 8}) {
    set_worker_count(workers);
    ASSERT_EQ(worker_count(), workers);
    for (int count : {0, 1, 2, 7, 100, 1000}) {
      std::vector<std::atomic<int>> runs(count);
      for (int job = 0; job < 3; ++job) run_tasks(count, [&](int i) { runs[i].fetch_add(1); });
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(runs[i].load(), 3) << "task " << i << " of " << count << ", " << workers << " workers";
    }
  }
  set_worker_count(1);
}

TEST(WorkerPool, ATaskMayWaitForALowerNumberedOne) {
  // Each task waits until the one before it has finished: only claiming in
  // number order, each claimed task running at once, lets this end.
  for (int workers : {2, 3, 8}) {
    set_worker_count(workers);
    const int count = 64;
    std::vector<std::atomic<bool>> finished(count);
    std::vector<int> order;
    std::atomic<int> position{0};
    std::vector<int> at(count, -1);
    run_tasks(count, [&](int i) {
      if (i > 0)
        while (!finished[i - 1].load(std::memory_order_acquire)) std::this_thread::yield();
      at[i] = position.fetch_add(1);
      finished[i].store(true, std::memory_order_release);
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(at[i], i) << workers << " workers";
  }
  set_worker_count(1);
}

TEST(WorkerPool, WorkersReallyRunAndNestedJobsRunInline) {
  set_worker_count(4);
  // Four tasks that each wait for all four to have started: they can only
  // finish when four threads run them at once.
  std::atomic<int> started{0};
  std::vector<std::thread::id> ids(4);
  run_tasks(4, [&](int i) {
    ids[i] = std::this_thread::get_id();
    started.fetch_add(1);
    while (started.load() < 4) std::this_thread::yield();
  });
  for (int i = 1; i < 4; ++i)
    for (int j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
  // A job started from inside a task runs there, in order.
  std::vector<std::vector<int>> inner(4);
  run_tasks(4, [&](int i) {
    const std::thread::id self = std::this_thread::get_id();
    run_tasks(5, [&](int k) {
      EXPECT_EQ(std::this_thread::get_id(), self);
      inner[i].push_back(k);
    });
  });
  for (const std::vector<int>& v : inner) EXPECT_EQ(v, (std::vector<int>{0, 1, 2, 3, 4}));
  set_worker_count(1);
}

// Runs task(i) through post_tasks.
template <typename F>
TaskTicket post(int count, F& f) {
  return post_tasks(count, [](void* c, int i) { (*static_cast<F*>(c))(i); }, &f);
}

TEST(WorkerPool, PostedJobsRunEveryTaskOnceBesideOtherJobs) {
  // More jobs posted than may be pending (the last runs at once), and a
  // run_tasks job while they are: every task of each runs once.
  for (int workers : {1, 2, 3, 8}) {
    set_worker_count(workers);
    constexpr int JOBS = MAX_POSTED_JOBS + 1;
    const int counts[JOBS] = {1, 7, 100, 1000};
    std::vector<std::atomic<int>> runs[JOBS];
    std::vector<std::function<void(int)>> tasks;
    for (int j = 0; j < JOBS; ++j) {
      runs[j] = std::vector<std::atomic<int>>(counts[j]);
      tasks.emplace_back([&runs, j](int i) { runs[j][i].fetch_add(1); });
    }
    TaskTicket tickets[JOBS];
    for (int j = 0; j < JOBS; ++j) tickets[j] = post(counts[j], tasks[j]);
    EXPECT_EQ(tickets[JOBS - 1], 0) << "beyond MAX_POSTED_JOBS the job runs at once";
    if (workers == 1) {
      for (TaskTicket t : tickets) EXPECT_EQ(t, 0) << "no worker: every job runs at once";
    }
    std::vector<std::atomic<int>> beside(50);
    run_tasks(50, [&](int i) { beside[i].fetch_add(1); });
    for (int j = JOBS - 1; j >= 0; --j) wait_tasks(tickets[j]);
    for (int j = 0; j < JOBS; ++j)
      for (int i = 0; i < counts[j]; ++i)
        ASSERT_EQ(runs[j][i].load(), 1) << "job " << j << " task " << i << ", " << workers;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(beside[i].load(), 1);
  }
  set_worker_count(1);
}

TEST(WorkerPool, APostedJobRunsWhileTheOwnerGoesOn) {
  set_worker_count(3);
  // The task can finish only after post_tasks has returned to the owner.
  std::atomic<bool> owner_went_on{false};
  std::atomic<int> finished{0};
  auto task = [&](int) {
    while (!owner_went_on.load()) std::this_thread::yield();
    finished.fetch_add(1);
  };
  const TaskTicket t = post(2, task);
  EXPECT_NE(t, 0);
  owner_went_on.store(true);
  wait_tasks(t);
  EXPECT_EQ(finished.load(), 2);
  // Changing the worker count finishes a job still pending.
  std::atomic<int> ran{0};
  auto slow = [&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ran.fetch_add(1);
  };
  post(4, slow);
  set_worker_count(2);
  EXPECT_EQ(ran.load(), 4);
  set_worker_count(1);
}

// Distinct threads that ran tasks of one run_tasks job of `count` short tasks.
int threads_taking_part(int count) {
  std::vector<std::thread::id> ids(count);
  run_tasks(count, [&](int i) {
    ids[i] = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  std::sort(ids.begin(), ids.end());
  return static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

// Four tasks that finish only when four threads run them at once.
void four_at_once() {
  std::atomic<int> started{0};
  run_tasks(4, [&](int) {
    started.fetch_add(1);
    while (started.load() < 4) std::this_thread::yield();
  });
}

TEST(WorkerPool, PacedWorkTakesTheThreadsItNeeds) {
  set_worker_count(4);
  // A second of light units (2 ms of 33): one thread, the caller.
  for (int i = 0; i < PACING_WINDOW; ++i) pace_workers(2000, 33000);
  EXPECT_EQ(worker_count(), 1);
  const std::thread::id self = std::this_thread::get_id();
  run_tasks(8, [&](int) { EXPECT_EQ(std::this_thread::get_id(), self); });
  std::atomic<int> ran{0};
  auto task = [&](int) { ran.fetch_add(1); };
  EXPECT_EQ(post(3, task), 0) << "one thread: a posted job runs at once";
  EXPECT_EQ(ran.load(), 3);
  // A late unit wakes the sleeping workers.
  pace_workers(60000, 33000);
  EXPECT_EQ(worker_count(), 4);
  four_at_once();
  // A posted job still running when the count falls: every task runs once.
  std::vector<std::atomic<int>> runs(64);
  auto slow = [&](int i) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    runs[i].fetch_add(1);
  };
  const TaskTicket t = post(64, slow);
  for (int i = 0; i < PACING_WINDOW; ++i) pace_workers(5000, 33000);  // 5 x 4 / 16.5: 2
  EXPECT_EQ(worker_count(), 2);
  wait_tasks(t);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
  EXPECT_LE(threads_taking_part(200), 2);
  // Unpaced, every thread again.
  unpace_workers();
  EXPECT_EQ(worker_count(), 4);
  four_at_once();
  set_worker_count(1);
}

TEST(WorkerPool, CountsAreClampedAndTheDefaultIsBounded) {
  set_worker_count(0);
  EXPECT_EQ(worker_count(), 1);
  set_worker_count(-5);
  EXPECT_EQ(worker_count(), 1);
  set_worker_count(MAX_WORKERS + 10);
  EXPECT_EQ(worker_count(), MAX_WORKERS);
  set_worker_count(1);
  const int d = default_worker_count();
  EXPECT_GE(d, 1);
  EXPECT_LE(d, MAX_DEFAULT_WORKERS);
  EXPECT_LE(d, static_cast<int>(std::thread::hardware_concurrency()));
}

// Threads of this process, from /proc.
int thread_count() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(WorkerPool, OneProcessorStartsNoThread) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  set_worker_count(1);
  const int base = thread_count();  // the test's own (a sanitizer may add one)
  const int workers = default_worker_count();
  set_worker_count(workers);
  const int threads = thread_count();
  int ran = 0;
  run_tasks(5, [&](int) { ++ran; });
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(workers, 1);
  EXPECT_EQ(threads, base);
  EXPECT_EQ(ran, 5);
  // With more processors the default starts workers (counted from one
  // worker on: a sanitizer starts a thread of its own with the first one).
  if (CPU_COUNT(&all) > 1) {
    set_worker_count(2);
    const int with_one_worker = thread_count();
    set_worker_count(default_worker_count());
    EXPECT_EQ(thread_count(), with_one_worker + default_worker_count() - 2);
  }
  set_worker_count(1);
}

}  // namespace
