// The CPU's interrupt flag and the one CPU lock that makes the host's threads behave as a
// uniprocessor. The main line holds the lock while it runs and gives it up only where a real CPU
// could take an interrupt that matters: when it sets the interrupt flag again and while it waits.
// An interrupt routine runs only with the lock held and the flag set, and with the flag cleared
// while it runs, as the CPU does on entry to an interrupt. A hardware interrupt's routine also
// holds the port bus throughout, so it must not wait.
#pragma once

#include <atomic>
#include <functional>

#include "platform/interrupt_vectors.h"

namespace platform {

// The calling thread becomes the main line and takes the lock (once; later calls do nothing).
void cpu_start();
// Gives the lock up for good (the end of the program, or a test that starts afresh).
void cpu_stop();

bool interrupts_enabled();
void disable_interrupts();
// Sets the flag and lets an interrupt that is waiting for the CPU run before returning.
void enable_interrupts();

// Interrupts off for a scope; the flag as it was comes back at the end.
class InterruptsDisabled {
 public:
  InterruptsDisabled();
  ~InterruptsDisabled();
  InterruptsDisabled(const InterruptsDisabled&) = delete;
  InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

 private:
  bool was_enabled_;
};

// The main line waits (sleeps, waits for a key or a byte): the CPU is free for interrupts
// meanwhile.
class CpuReleased {
 public:
  CpuReleased();
  ~CpuReleased();
  CpuReleased(const CpuReleased&) = delete;
  CpuReleased& operator=(const CpuReleased&) = delete;

 private:
  bool released_;
};

// Interrupt side: runs the routine once the CPU is free and the flag is set; false when the flag
// is clear (the interrupt stays pending for the caller to raise again).
bool run_interrupt(const std::function<void()>& routine);

// The CPU's interrupt request line. `acknowledge` is the interrupt controller's answer to an
// acknowledge cycle: the routine of the request it passes now (marked in service), or null. The
// CPU asks it when the flag is set again, so that a request held off while the flag was clear
// is taken on the instruction after STI. `request` is the controller's output, which the CPU
// samples first: while it is low there is nothing to acknowledge. Null disconnects them.
void cpu_connect_interrupt_controller(InterruptRoutine (*acknowledge)(),
                                      const std::atomic<bool>* request);

}  // namespace platform
