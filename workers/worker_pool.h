// The worker pool: a few threads for work that splits into independent tasks
// (stripes of a picture's rows, the component passes of a diffusion dither).
//
// The pool owns its threads and one job record; whoever decodes or dithers
// calls run_tasks, takes part in the work itself and returns when every task
// of the job has finished. Workers run only the tasks they are handed: they
// never touch Xlib, and they read the tables of the caller, which are not
// changed while a job runs.
//
//   set_worker_count(default_worker_count());  // at start-up (1: no thread)
//   run_tasks(stripes, [&](int i) { dither_stripe(i); });
//
// Tasks are claimed in the order of their numbers, and a claimed task runs at
// once to its end, so a task may wait for a lower-numbered one of the same
// job (a combine step behind the passes it combines) without deadlock.
#pragma once

#include <type_traits>

// The default cap of the worker count.
constexpr int MAX_DEFAULT_WORKERS = 8;
// The worker count accepted at most.
constexpr int MAX_WORKERS = 64;
// Jobs of more tasks run on the caller alone.
constexpr int MAX_TASKS = (1 << 20) - 1;

// The processors this process may run on, at most MAX_DEFAULT_WORKERS, at
// least 1.
int default_worker_count();

// Threads that take part in a job, the caller included (1..MAX_WORKERS,
// clamped): starts or ends worker threads to match. With 1 no thread runs and
// run_tasks runs every task on the caller, in order. Call it only between
// jobs, from the thread that calls run_tasks.
void set_worker_count(int count);
int worker_count();

// Runs task(context, i) for every i in 0..count-1 and returns when all have
// finished. Called from inside a task, it runs the tasks on that thread.
void run_tasks(int count, void (*task)(void* context, int index), void* context);

template <typename F>
void run_tasks(int count, F&& f) {
  using Fn = std::remove_reference_t<F>;
  run_tasks(count, [](void* c, int i) { (*static_cast<Fn*>(c))(i); },
            const_cast<void*>(static_cast<const void*>(&f)));
}
