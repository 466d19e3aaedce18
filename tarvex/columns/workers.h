// Threads kept between column runs: starting and joining a thread costs
// tens of microseconds, as much as a whole run over a few hundred thousand
// rows on many cores.
#pragma once

#include <cstdint>
#include <functional>

namespace Ev::Workers {

// Runs ATask on the calling thread and on up to AHelpers other threads at
// once, and returns when every one of them has returned. The threads are
// the pool's where it has idle ones, else new ones, which the pool keeps
// afterwards (up to one a core). Where the system refuses a thread the run
// goes on with those it got, so ATask must do all of the work on any
// number of threads, the caller's alone included: it shares out work as
// it goes (chunks taken in turn), and a thread that has not started it by
// the time the caller's returns is let off, so that a thread the system
// has not yet put on a core delays nothing. ATask must not throw.
void RunTogether(int64_t AHelpers, const std::function<void()>& ATask);

// The threads the pool holds idle now (for tests).
int64_t IdleThreads();

}  // namespace Ev::Workers
