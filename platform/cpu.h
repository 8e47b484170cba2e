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

// The flag and the interrupt controller's output, as CLI and STI reach them. A driver clears and
// sets the flag around every byte it queues, so both are kept where the driver inlines them.
namespace cpu_flag {

struct Lines {
  bool interrupt_flag = true;
  // The controller's output to the CPU: while it is low, an STI has nothing to take.
  std::atomic<const std::atomic<bool>*> request{nullptr};
};
// Read and written by the thread that holds the CPU lock.
extern constinit Lines lines;

// An STI found a request waiting: whoever has the CPU takes it now, on the instruction after STI.
void take_request_after_sti();

}  // namespace cpu_flag

inline bool interrupts_enabled() {
  return cpu_flag::lines.interrupt_flag;
}
inline void disable_interrupts() {
  cpu_flag::lines.interrupt_flag = false;
}
// Sets the flag and lets an interrupt that is waiting for the CPU run before returning.
inline void enable_interrupts() {
  cpu_flag::lines.interrupt_flag = true;
  // Nearly always nothing is requested.
  const std::atomic<bool>* request = cpu_flag::lines.request.load(std::memory_order_relaxed);
  if (request != nullptr && request->load(std::memory_order_acquire))
    cpu_flag::take_request_after_sti();
}

// Interrupts off for a scope; the flag as it was comes back at the end.
class InterruptsDisabled {
 public:
  InterruptsDisabled() : was_enabled_(interrupts_enabled()) { disable_interrupts(); }
  ~InterruptsDisabled() {
    if (was_enabled_) enable_interrupts();
  }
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

// The main line is running now, rather than waiting. Any thread may ask.
bool cpu_main_line_running();
// Called on the main line as it gives the CPU up for a wait (null: none); the serial card sends
// then what it let gather while the program ran.
void cpu_set_wait_hook(void (*hook)());

// Interrupt side: runs the routine once the CPU is free and the flag is set; false when the flag
// is clear or the main line is running (the interrupt stays pending for the caller to raise
// again: a running main line takes it at its next STI, and the wait hook tells when it waits).
bool run_interrupt(const std::function<void()>& routine);

// The CPU's interrupt request line. `acknowledge` is the interrupt controller's answer to an
// acknowledge cycle: the routine of the request it passes now (marked in service), or null. The
// CPU asks it when the flag is set again, so that a request held off while the flag was clear
// is taken on the instruction after STI. `request` is the controller's output, which the CPU
// samples first: while it is low there is nothing to acknowledge. Null disconnects them.
void cpu_connect_interrupt_controller(InterruptRoutine (*acknowledge)(),
                                      const std::atomic<bool>* request);

}  // namespace platform
