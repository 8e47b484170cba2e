#include "platform/cpu.h"

#include <atomic>
#include <mutex>

#include "platform/dos_files.h"
#include "platform/idle.h"
#include "platform/port_io.h"

namespace platform {
namespace {

// The lock has a cache line of its own: an interrupt thread that waits for it writes to it, while
// the main line reads and writes the flag at every queue operation.
constexpr std::size_t cache_line = 64;

struct CpuState {
  alignas(cache_line) std::mutex lock;
  // The main line holds the lock now; false before cpu_start and while it waits. Other threads
  // read it to tell a running program from a waiting one.
  std::atomic<bool> main_holds = false;
  bool started = false;
  // Counts the starts, so that a thread that started an earlier one is no longer the main line.
  unsigned start_count = 0;
  std::atomic<InterruptRoutine (*)()> acknowledge{nullptr};
  std::atomic<void (*)()> wait_hook{nullptr};
};

// This thread is running an interrupt routine (and so holds the lock).
thread_local bool in_interrupt = false;

// Constant-initialised, so no guard is taken: the flag is read and written at every queue
// operation of a driver.
CpuState& cpu() {
  static constinit CpuState state;
  return state;
}

// The start of the CPU this thread made, if any: asked at every STI, so kept where it costs no
// call.
thread_local unsigned started_here = 0;

bool on_main_line() {
  return cpu().started && started_here == cpu().start_count;
}

void release_for_wait() {
  CpuState& state = cpu();
  if (on_main_line() && state.main_holds) {
    // Marked as waiting before the hook looks, so that a card's thread that marks itself after the
    // hook has looked (letting output gather, or turned away while the main line ran) sees the
    // main line waiting.
    state.main_holds = false;
    if (auto hook = state.wait_hook.load()) hook();
    state.lock.unlock();
  }
}

void acquire_after_wait() {
  CpuState& state = cpu();
  if (on_main_line() && !state.main_holds) {
    state.lock.lock();
    state.main_holds = true;
  }
}

// Another node may hold its record for long: the screen is brought up to date before the wait, as
// idle waits do.
void release_for_lock_wait() {
  idle_before_sleeping();
  release_for_wait();
}

// A hardware interrupt's routine is a short run of port accesses: it holds the bus throughout
// rather than take it for each, and the cards' threads move data between its runs.
void run_with_bus(InterruptRoutine routine) {
  const PortBusLock bus;
  routine();
}

// Takes each request the interrupt controller passes, with the flag cleared while its routine
// runs. The caller holds the lock.
void take_pending_interrupts() {
  CpuState& state = cpu();
  auto acknowledge = state.acknowledge.load();
  if (!acknowledge) return;
  while (cpu_flag::lines.interrupt_flag) {
    const InterruptRoutine routine = acknowledge();
    if (!routine) return;
    cpu_flag::lines.interrupt_flag = false;
    run_with_bus(routine);
    cpu_flag::lines.interrupt_flag = true;
  }
}

}  // namespace

namespace cpu_flag {

alignas(cache_line) constinit Lines lines;

void take_request_after_sti() {
  // Nothing else can run before it.
  if (in_interrupt || (on_main_line() && cpu().main_holds)) take_pending_interrupts();
}

}  // namespace cpu_flag

void cpu_start() {
  CpuState& state = cpu();
  if (state.started) return;
  state.lock.lock();
  started_here = ++state.start_count;
  state.started = true;
  state.main_holds = true;
  cpu_flag::lines.interrupt_flag = true;
  // Every wait gives the CPU up: idle waits, and a wait for another node's record lock.
  idle_set_lock_hooks(release_for_wait, acquire_after_wait);
  dos_set_lock_wait_hooks(release_for_lock_wait, acquire_after_wait);
}

void cpu_stop() {
  CpuState& state = cpu();
  if (!state.started) return;
  idle_set_lock_hooks(nullptr, nullptr);
  dos_set_lock_wait_hooks(nullptr, nullptr);
  if (state.main_holds) state.lock.unlock();
  state.main_holds = false;
  state.started = false;
  cpu_flag::lines.interrupt_flag = true;
}

CpuReleased::CpuReleased() : released_(on_main_line() && cpu().main_holds) {
  if (released_) release_for_wait();
}

CpuReleased::~CpuReleased() {
  if (released_) acquire_after_wait();
}

bool run_interrupt(const std::function<void()>& routine) {
  CpuState& state = cpu();
  std::unique_lock<std::mutex> hold(state.lock, std::try_to_lock);
  // A main line that runs takes the request itself at its next STI, or leaves the CPU free at its
  // next wait: the interrupt's thread does not stop to wait for it.
  if (!hold.owns_lock()) {
    if (state.main_holds) return false;
    hold.lock();
  }
  if (!cpu_flag::lines.interrupt_flag) return false;
  cpu_flag::lines.interrupt_flag = false;
  in_interrupt = true;
  routine();
  in_interrupt = false;
  cpu_flag::lines.interrupt_flag = true;
  return true;
}

bool cpu_main_line_running() {
  return cpu().main_holds;
}

void cpu_set_wait_hook(void (*hook)()) {
  cpu().wait_hook = hook;
}

void cpu_connect_interrupt_controller(InterruptRoutine (*acknowledge)(),
                                      const std::atomic<bool>* request) {
  cpu().acknowledge = acknowledge;
  cpu_flag::lines.request = request;
}

}  // namespace platform
