#include "platform/runtime_faults.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

// All of this is read in the signal handler: plain data at file scope, which it can reach without
// a call.
FaultHandler fault_handler = nullptr;
int fault_exit_code = EXIT_FAILURE;
volatile sig_atomic_t handling_fault = 0;
// Read in the signal handler: set before a fault can need it.
std::atomic<void (*)() noexcept> terminal_restore{nullptr};

// A fault may come from a stack overflow, so the handler needs a stack of its own.
constexpr std::size_t alternate_stack_size = 256 * 1024;
alignas(16) char alternate_stack[alternate_stack_size];

FaultKind kind_of(int signal_number, int code) {
  switch (signal_number) {
    case SIGFPE:
      return code == FPE_INTDIV || code == FPE_INTOVF ? FaultKind::arithmetic_integer
                                                      : FaultKind::arithmetic_float;
    case SIGILL:
      return FaultKind::instruction;
    default:
      return FaultKind::memory;
  }
}

// Where the faulting instruction is; the kernel's fault address is the data address for a bad
// memory access, which says less about where the program went wrong.
std::uintptr_t instruction_address([[maybe_unused]] const siginfo_t* info, void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->pc);
#else
  (void)machine;
  return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

void on_fault_signal(int signal_number, siginfo_t* info, void* context) {
  // The sysop's terminal comes back first, whatever happens after.
  if (auto restore = terminal_restore.load()) restore();
  if (handling_fault || fault_handler == nullptr) _exit(fault_exit_code);
  handling_fault = 1;
  fault_handler(kind_of(signal_number, info->si_code), instruction_address(info, context));
  _exit(fault_exit_code);
}

}  // namespace

void set_fault_terminal_restore(void (*restore)() noexcept) {
  terminal_restore = restore;
}

void install_runtime_faults(FaultHandler handler, int exit_code) {
  fault_handler = handler;
  fault_exit_code = exit_code;
  handling_fault = 0;

  // Ctrl-\ on the sysop's keyboard does nothing, as Ctrl-Break does on the PC; so does Ctrl-C,
  // whose SIGINT the host signals take and tell from one another process sends.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGQUIT, &ignore, nullptr);

  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = alternate_stack_size;
  sigaltstack(&stack, nullptr);

  struct sigaction fault {};
  fault.sa_sigaction = on_fault_signal;
  // SA_NODEFER: a second fault inside the handler reaches it again and ends the process at once
  // instead of being blocked (which the kernel answers by killing the process).
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&fault.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    sigaction(signal_number, &fault, nullptr);
}

}  // namespace platform
