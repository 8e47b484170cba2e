// Sleeping waits. Every wait of the toolkit that was written as polling ends here: the process
// sleeps until a deadline, input from one of the sources that registered themselves (the
// console's keyboard, a serial line), or an event that another part of the platform signals (a
// received serial byte, a transmit queue with room).
#pragma once

#include <chrono>

namespace platform {

using IdleClock = std::chrono::steady_clock;

enum class IdleWake { deadline, input, event };

// Something a wait sleeps on. Every member may be null; all run on the main line.
struct IdleSource {
  // The descriptor to wait on now, or -1 (for instance while there is nowhere to put its input).
  int (*fd)();
  // Runs before the program sleeps (the console draws what it still owes the screen).
  void (*before_sleeping)();
  // When input the source holds back becomes input of its own accord; max when none is held.
  IdleClock::time_point (*deadline)();
  // The descriptor is readable or the deadline has passed: true when the source took input that
  // ends the wait.
  bool (*ready)();
};

// Sources are kept by address, so the struct must outlive its registration. Adding one that is
// there already does nothing.
void idle_add_source(const IdleSource* source);
void idle_remove_source(const IdleSource* source);

// Sleeps until the deadline, or earlier when a source takes input or idle_wake is called. Input
// or a wake-up that came before the call and has not been taken ends the wait at once. Input a
// source has already stored (a key in the BIOS buffer) does not: callers look there themselves.
IdleWake idle_until(IdleClock::time_point deadline);

// The sources' before_sleeping hooks, for a wait that sleeps somewhere else (a record lock).
void idle_before_sleeping();

// Ends the current or the next idle_until early. Safe from any thread and from a signal handler.
void idle_wake() noexcept;

// While it sleeps, a wait gives up the CPU lock that makes the interrupt thread and the main line
// a uniprocessor; the lock's owner installs these. Either may be null.
void idle_set_lock_hooks(void (*release)(), void (*acquire)());

}  // namespace platform
