// Sleeping waits. Every wait of the toolkit that was written as polling ends here: the process
// sleeps until a deadline, a key on the sysop's terminal, or an event that another part of the
// platform signals (a received serial byte, a transmit queue with room).
#pragma once

#include <chrono>

namespace platform {

using IdleClock = std::chrono::steady_clock;

enum class IdleWake { deadline, key, event };

// Sleeps until the deadline, or earlier when new input arrives on the sysop's terminal (it is
// moved into the BIOS keyboard buffer) or idle_wake is called. Input or a wake-up that came
// before the call and has not been taken ends the wait at once. A key already waiting in the
// BIOS buffer does not: callers look at the buffer themselves.
IdleWake idle_until(IdleClock::time_point deadline);

// Ends the current or the next idle_until early. Safe from any thread and from a signal handler.
void idle_wake() noexcept;

// While it sleeps, a wait gives up the CPU lock that makes the interrupt thread and the main line
// a uniprocessor; the lock's owner installs these. Either may be null.
void idle_set_lock_hooks(void (*release)(), void (*acquire)());

}  // namespace platform
