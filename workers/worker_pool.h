// The worker pool: a few threads for work that splits into independent tasks
// (stripes of a picture's rows, the component passes of a diffusion dither).
//
// The pool owns its threads and a few job records. Whoever decodes or
// dithers either calls run_tasks, takes part in the work itself and returns
// when every task of the job has finished, or posts a job with post_tasks,
// goes on with other work while the workers run it, and later calls
// wait_tasks, which takes part in what is left and returns when the job is
// complete. Workers run only the tasks they are handed: they never touch
// Xlib, and they read the tables of the caller, which are not changed while
// a job runs.
//
//   set_worker_count(default_worker_count());  // at start-up (1: no thread)
//   run_tasks(stripes, [&](int i) { dither_stripe(i); });
//   TaskTicket t = post_tasks(n, task, &record);  // record outlives the job
//   ... decode the next picture ...
//   wait_tasks(t);
//
// One thread owns the pool (the one that sets the worker count): only it
// posts, runs and waits for jobs. Tasks are claimed in the order of their
// numbers, and a claimed task runs at once to its end, so a task may wait
// for a lower-numbered one of the same job (a combine step behind the passes
// it combines) without deadlock. The tasks of a run_tasks job are claimed
// before those of posted jobs (the owner waits for them).
//
// A worker that has run out of tasks, and an owner waiting for a job's last
// tasks, watch for a few microseconds before they sleep: a job that follows
// at once (the next stripes, a posted job's end) then costs no wake-up. Idle,
// no thread runs.
//
// Paced work (the player decoding a picture, then waiting for its time)
// reports each unit with pace_workers: the threads the work needs take part
// (workers/worker_pacing.h has the rule), the others sleep until the count
// grows again, and after the unit no worker watches for a next job, which
// is a period away. unpace_workers (or set_worker_count) gives the work
// every thread again.
#pragma once

#include <type_traits>

// The default cap of the worker count.
constexpr int MAX_DEFAULT_WORKERS = 8;
// The worker count accepted at most.
constexpr int MAX_WORKERS = 64;
// Jobs of more tasks run on the caller alone.
constexpr int MAX_TASKS = (1 << 20) - 1;
// Posted jobs pending at once at most; a job posted beyond them runs at once
// on the caller.
constexpr int MAX_POSTED_JOBS = 3;

// The processors this process may run on, at most MAX_DEFAULT_WORKERS, at
// least 1.
int default_worker_count();

// Threads that take part in a job, the caller included (1..MAX_WORKERS,
// clamped): starts or ends worker threads to match, after finishing every
// posted job. With 1 no thread runs, run_tasks runs every task on the
// caller in order, and post_tasks runs the job at once.
void set_worker_count(int count);
// The threads taking part in jobs now, the caller included: the count set,
// or fewer in paced work.
int worker_count();

// The owner has done one unit of paced work in `busy_us` microseconds, of
// `budget_us` it had from the unit's start to its due time (negative: the
// unit is late), and waits for that time now.
void pace_workers(long long busy_us, long long budget_us);
// The owner's work is not paced (any longer): every thread takes part.
void unpace_workers();
// Whether the owner's work is paced (pace_workers since the last
// unpace_workers or set_worker_count).
bool paced_workers();

// Runs task(context, i) for every i in 0..count-1 and returns when all have
// finished. Called from inside a task, it runs the tasks on that thread.
void run_tasks(int count, void (*task)(void* context, int index), void* context);

template <typename F>
void run_tasks(int count, F&& f) {
  using Fn = std::remove_reference_t<F>;
  run_tasks(count, [](void* c, int i) { (*static_cast<Fn*>(c))(i); },
            const_cast<void*>(static_cast<const void*>(&f)));
}

// A posted job: 0 when the job has already run (no worker, called from a
// task, or MAX_POSTED_JOBS pending), else the job to wait for.
using TaskTicket = int;

// Starts task(context, i) for i in 0..count-1 on the workers and returns at
// once (or runs them first, answering 0: see TaskTicket). `context` must
// stay valid until wait_tasks of the ticket returns.
TaskTicket post_tasks(int count, void (*task)(void* context, int index), void* context);
// Takes part in the tasks of the job not yet claimed and returns when every
// task has finished; each ticket is waited for once (0: returns at once).
void wait_tasks(TaskTicket ticket);
