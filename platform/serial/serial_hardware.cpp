#include "platform/serial/serial_hardware.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/interrupt_controller.h"
#include "platform/port_io.h"
#include "platform/serial/bios_serial.h"
#include "platform/serial/host_line.h"
#include "platform/serial/uart.h"

namespace platform {

namespace {

// Ends the modem watcher's wait for a modem line change when the card is unplugged.
int modem_watch_signal() {
  static const int signal_number = [] {
    const int number = SIGRTMIN + 1;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);  // no SA_RESTART: the wait returns EINTR
    return number;
  }();
  return signal_number;
}

// How long the line may take nothing of what the program left with it when the port is let go.
constexpr auto output_finish_limit = std::chrono::seconds(5);

// While the program runs, its output gathers in the UART for a spell: until there is gather_level
// of it, the program waits, or the spell's time is up. It leaves in batches rather than a few
// bytes at a time: each batch costs the line a write and the caller a wake-up. A spell lasts
// about as long as the last one's rate takes to bring a batch of gather_batch, within the limits
// (a slow trickle gathers for the longest; a fast stream is taken on the thread's own time, before
// the program has to wake it at gather_level).
constexpr std::size_t gather_level = 2048;
constexpr std::size_t gather_batch = 512;
constexpr auto shortest_spell = std::chrono::microseconds(25);
constexpr auto longest_spell = std::chrono::milliseconds(1);
static_assert(gather_level < Uart::output_buffer_size);

bool more_than_one_cpu() {
  cpu_set_t cpus;
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

class SerialCard;

// The card whose thread this is, if any.
thread_local const SerialCard* serving = nullptr;

// The card: the UART at its base address, its IRQ line on the bus, and a thread that moves
// bytes between the host line and the UART and raises the interrupt. The UART and the card's
// buffers are guarded by the port bus lock; the host line is the thread's alone.
class SerialCard final : public PortDevice {
 public:
  SerialCard(std::uint16_t base, std::uint8_t irq, std::unique_ptr<HostLine> line);
  ~SerialCard() override;
  SerialCard(const SerialCard&) = delete;
  SerialCard& operator=(const SerialCard&) = delete;

  std::uint8_t read_register(std::uint16_t offset) override;
  void write_register(std::uint16_t offset, std::uint8_t value) override;
  void interrupt_controller_changed() override;

  // The main line goes to wait: output left to gather goes now.
  void program_waits() {
    if (gathering_ || interrupt_refused_) kick();
  }

  // The telnet client's report, or else the terminal line's size as it is now.
  std::optional<WindowSize> window_size() const {
    return window_size_ ? window_size_ : line_->terminal_window_size();
  }

 private:
  // What the card's thread acts on, apart from output and the PIC: the lines it applies to the
  // host, the interrupt it delivers, and the room and time-out of the receiver it fills.
  struct ThreadWork {
    std::uint8_t control_lines;
    bool irq;
    std::size_t receive_room;
    bool timeout_needed;
    bool operator==(const ThreadWork&) const = default;
  };
  ThreadWork thread_work() const;
  // The accesses a driver makes rarely, kept out of the frequent ones' way.
  [[gnu::noinline]] std::uint8_t read_changing(std::uint16_t offset);
  [[gnu::noinline]] void write_other(std::uint16_t offset, std::uint8_t value);
  void serve();
  void watch_modem();
  bool output_gathers();
  void exchange(bool take_output);
  void finish_output();
  // The IRQ line follows the UART: after every access, so kept small enough to inline.
  void settle() {
    const bool irq = uart_.irq_output();
    if (irq != irq_raised_) {
      interrupt_controller_.move_request_line(irq_bit_, irq);
      irq_raised_ = irq;
    }
  }
  // After a change that may reach anything the program sees: the IRQ line and the published
  // status follow it.
  void follow_change() {
    settle();
    publish_status();
  }
  // The line and modem status, which a driver reads for every byte it sends, go on the bus
  // while reading them changes nothing (no error or delta waits), so that such a read costs no
  // call; after every access or turn of the thread that may change them.
  void publish_status() {
    for (const std::uint16_t offset : {uart_register::line_status, uart_register::modem_status}) {
      port_bus::publish(*this, static_cast<std::uint16_t>(base_ + offset),
                        uart_.read_leaves_state(offset) ? uart_.read(offset) : -1);
    }
  }
  // Called where the frequent accesses end, as a jump rather than a call.
  [[gnu::noinline]] void kick();
  void stop_modem_watch();
  // While a program that takes the card's interrupts holds RTS off (its queue is full), the
  // caller's bytes stay with the host line, in the socket, pipe or terminal that brings them, as
  // a modem holds what its caller sends while RTS is low. The BIOS's receive call writes DTR
  // alone at every byte it asks for, so without OUT2 RTS holds nothing back.
  bool caller_may_send() const {
    const std::uint8_t lines = uart_.modem_control_lines();
    return (lines & mcr_bit::rts) || !(lines & mcr_bit::out2);
  }

  const std::uint16_t base_;
  const std::uint8_t irq_;
  const std::uint8_t irq_bit_;
  InterruptController& interrupt_controller_;
  const std::unique_ptr<HostLine> line_;
  Uart uart_;
  const int wake_fd_;
  std::atomic<bool> kicked_{false};
  std::atomic<bool> modem_changed_{false};
  std::atomic<bool> modem_watched_{false};
  std::atomic<bool> stopping_{false};
  // On one CPU the thread runs only when the program gives way, so the output gathers by itself.
  const bool gathers_output_ = more_than_one_cpu();
  // The thread lets the program's output gather, until gather_until_ at the latest.
  std::atomic<bool> gathering_{false};
  std::chrono::steady_clock::time_point gather_until_;
  // The thread took output in this spell of gathering: more is on its way.
  bool output_taken_ = false;
  std::chrono::steady_clock::time_point spell_start_;
  std::size_t gathered_at_start_ = 0;
  std::chrono::steady_clock::duration spell_length_ = longest_spell;
  // The CPU did not take the card's interrupt (its flag was clear, or the main line was running):
  // the thread tries again when something happens on the line or the main line waits.
  std::atomic<bool> interrupt_refused_{false};
  // The caller's bytes that wait for room in the receiver.
  std::vector<std::uint8_t> received_;
  // The card's IRQ line as the card last drove it.
  bool irq_raised_ = false;
  std::optional<WindowSize> window_size_;
  std::thread thread_;
  std::thread modem_thread_;
};

SerialCard::SerialCard(std::uint16_t base, std::uint8_t irq, std::unique_ptr<HostLine> line)
    : base_(base),
      irq_(irq),
      irq_bit_(static_cast<std::uint8_t>(1u << irq)),
      interrupt_controller_(machine_interrupt_controller()),
      line_(std::move(line)),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  uart_.set_divisor(line_->divisor());
  uart_.set_modem_inputs(line_->modem_inputs());
  // The BBS left the caller connected: DTR and RTS are on.
  uart_.set_modem_control_lines(mcr_bit::dtr | mcr_bit::rts);
  line_->take_typed_ahead(received_);
  port_plug(base, uart_register::count, *this);
  {
    const PortBusLock bus;
    publish_status();
  }
  thread_ = std::thread([this] { serve(); });
  if (line_->has_modem_lines()) {
    modem_watch_signal();
    modem_watched_ = true;
    modem_thread_ = std::thread([this] { watch_modem(); });
  }
}

SerialCard::~SerialCard() {
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
  {
    // The thread may be waiting for the CPU to run an interrupt.
    CpuReleased released;
    thread_.join();
  }
  stop_modem_watch();
  port_unplug(*this);
  {
    const PortBusLock bus;
    interrupt_controller_.set_request_line(irq_, false);
  }
  close(wake_fd_);
}

// A driver reads the status and the identification and writes the holding register for every
// byte it sends: those paths call nothing, so that they cost no more than the chip's own work.
std::uint8_t SerialCard::read_register(std::uint16_t offset) {
  // The status a transmit step reads changes nothing while no error or delta waits.
  if (uart_.read_leaves_state(offset)) return uart_.read(offset);
  if (offset == uart_register::interrupt_id) {
    const std::uint8_t id = uart_.read(offset);
    settle();
    return id;
  }
  return read_changing(offset);
}

std::uint8_t SerialCard::read_changing(std::uint16_t offset) {
  const std::uint8_t value = uart_.read(offset);
  follow_change();
  // A byte taken makes room for the caller's next.
  if (offset == uart_register::data) kick();
  return value;
}

void SerialCard::write_register(std::uint16_t offset, std::uint8_t value) {
  if (!uart_.sends_on(offset)) {
    // The BIOS's modem control at every byte changes nothing, and asks nothing of the thread.
    if (uart_.write_leaves_state(offset, value)) return;
    return write_other(offset, value);
  }
  // The line takes the program's bytes in batches: only the first byte of a batch wakes the
  // thread, which takes whatever has come after it once it runs.
  const bool output_was_waiting = uart_.output_waiting();
  uart_.write(offset, value);
  settle();
  // Of the status, only the transmitter's being empty changes here, with the first byte.
  if (!output_was_waiting) publish_status();
  if ((!output_was_waiting && !gathering_) ||
      (gathers_output_ && uart_.output_size() == gather_level))
    kick();
}

void SerialCard::write_other(std::uint16_t offset, std::uint8_t value) {
  const ThreadWork before = thread_work();
  uart_.write(offset, value);
  follow_change();
  // A change of the modem control always has the thread look at the lines again; other writes
  // wake it when they give it something to do.
  if (offset == uart_register::modem_control || thread_work() != before) kick();
}

void SerialCard::interrupt_controller_changed() {
  if (interrupt_controller_.pending() == irq_) kick();
}

SerialCard::ThreadWork SerialCard::thread_work() const {
  return ThreadWork{
      static_cast<std::uint8_t>(uart_.modem_control_lines() & (mcr_bit::dtr | mcr_bit::rts)),
      uart_.irq_output(), uart_.receive_room(), uart_.timeout_needed()};
}

// The card's thread: serves the line until the card is unplugged.
void SerialCard::serve() {
  serving = this;
  // Gathering waits are some microseconds long: the timer is kept to them.
  prctl(PR_SET_TIMERSLACK, 5000UL, 0UL, 0UL, 0UL);
  // A caller gone from a pipe must give EPIPE here, not end the program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  std::uint8_t applied_lines = mcr_bit::dtr | mcr_bit::rts;
  while (!stopping_) {
    bool deliverable = false;
    std::uint8_t lines = 0;
    bool want_input = false;
    bool gathers = false;
    {
      const PortBusLock bus;
      gathers = output_gathers();
      exchange(!gathers);
      lines = uart_.modem_control_lines() & (mcr_bit::dtr | mcr_bit::rts);
      deliverable = interrupt_controller_.pending() == irq_;
      want_input = received_.empty() && !line_->hung_up() && caller_may_send();
    }
    if (lines != applied_lines) {
      // Without a modem, DTR going off shuts the connection: what the line still holds for the
      // caller goes first, as a modem passes on what it has before it hangs up.
      const bool hangs_up = (applied_lines & mcr_bit::dtr) && !(lines & mcr_bit::dtr);
      if (hangs_up && !line_->has_modem_lines()) finish_output();
      line_->set_modem_control(lines);
      applied_lines = lines;
      continue;
    }
    if (deliverable && !interrupt_refused_) {
      bool ran = false;
      // With the flag clear the request stays with the 8259 until STI takes it. Marked refused
      // before the CPU is asked, so that a main line that goes to wait meanwhile finds the mark
      // (cpu.cpp marks itself waiting before it looks) and has the thread try again.
      interrupt_refused_ = true;
      interrupt_refused_ = !run_interrupt([&] {
        if (const InterruptRoutine routine = acknowledge_interrupt()) {
          const PortBusLock bus;
          routine();
          ran = true;
        }
      });
      if (ran) idle_wake();
      continue;
    }

    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{wake_fd_, POLLIN, 0};
    const bool want_output = line_->output_waiting();
    const short input_events = want_input ? POLLIN : 0;
    const short output_events = want_output ? POLLOUT : 0;
    if (line_->input_fd() == line_->output_fd()) {
      if (input_events | output_events) {
        fds[count++] =
            pollfd{line_->input_fd(), static_cast<short>(input_events | output_events), 0};
      }
    } else {
      if (input_events) fds[count++] = pollfd{line_->input_fd(), input_events, 0};
      if (output_events) fds[count++] = pollfd{line_->output_fd(), output_events, 0};
    }
    timespec gather_left{};
    if (gathers) {
      const auto left =
          std::max(std::chrono::nanoseconds::zero(),
                   std::chrono::nanoseconds(gather_until_ - std::chrono::steady_clock::now()));
      gather_left.tv_nsec = static_cast<long>(left.count() % 1000000000);
      gather_left.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    }
    if (ppoll(fds, count, gathers ? &gather_left : nullptr, nullptr) <= 0) continue;
    interrupt_refused_ = false;
    if (fds[0].revents) {
      std::uint64_t taken = 0;
      [[maybe_unused]] const auto n = read(wake_fd_, &taken, sizeof taken);
      kicked_ = false;
    }
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (want_input && fds[i].fd == line_->input_fd()) line_->read_available(received_);
      if (want_output && fds[i].fd == line_->output_fd()) line_->write_available();
    }
  }
  finish_output();
}

// The program has let the port go or hangs up: what it sent still goes to the caller, as a modem
// sends what it holds, unless the line is gone or takes nothing more for a while (a caller who
// holds it with flow control).
void SerialCard::finish_output() {
  auto give_up = std::chrono::steady_clock::now() + output_finish_limit;
  for (;;) {
    {
      const PortBusLock bus;
      const std::size_t room = line_->output_room();
      if (room > 0 && uart_.output_waiting()) line_->queue_output(uart_.take_output(room));
      publish_status();
    }
    if (!line_->output_waiting() || line_->hung_up()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd ready{line_->output_fd(), POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    if (line_->write_available()) give_up = std::chrono::steady_clock::now() + output_finish_limit;
  }
}

// Whether the program's output waits in the UART for more to come; with the bus lock held.
bool SerialCard::output_gathers() {
  // From the program's first byte, or from a batch just taken while more is on its way.
  const bool started = uart_.output_waiting() || output_taken_;
  if (!gathers_output_ || !started) {
    // Left unwritten when it stays as it was: the program's side reads it at every byte.
    if (gathering_.load(std::memory_order_relaxed)) gathering_ = false;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!gathering_) {
    // A batch's worth waits already (the line took less than there was): it goes without a spell.
    if (uart_.output_size() >= gather_batch) return false;
    gathering_ = true;
    spell_start_ = now;
    gathered_at_start_ = uart_.output_size();
    gather_until_ = now + spell_length_;
  }
  // Marked as gathering before the main line is asked, so that a main line that goes to wait now
  // finds the mark and wakes the thread (cpu.cpp marks itself waiting before it looks).
  const std::size_t gathered = uart_.output_size();
  if (gathered < gather_level && now < gather_until_ && cpu_main_line_running()) return true;
  gathering_ = false;
  // A batch taken now starts the next spell.
  output_taken_ = false;
  spell_length_ = longest_spell;
  if (gathered > gathered_at_start_) {
    spell_length_ = std::clamp<std::chrono::steady_clock::duration>(
        (now - spell_start_) * gather_batch / (gathered - gathered_at_start_), shortest_spell,
        longest_spell);
  }
  return false;
}

// Moves what can move between the host line and the UART; with the bus lock held. The program's
// output is left where it is while it gathers.
void SerialCard::exchange(bool take_output) {
  const std::uint16_t observable = uart_.observable_status();
  const bool may_send = caller_may_send();
  const std::size_t room = may_send ? std::min(uart_.receive_room(), received_.size()) : 0;
  if (room > 0) {
    uart_.receive(std::span<const std::uint8_t>(received_.data(), room));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(room));
  }
  // Nothing more from the caller for now: the FIFO announces what waits below its trigger level.
  if ((received_.empty() || !may_send) && uart_.timeout_needed()) uart_.character_timeout();

  const std::size_t output_room = take_output ? line_->output_room() : 0;
  if (output_room > 0 && uart_.output_waiting()) {
    line_->queue_output(uart_.take_output(output_room));
    output_taken_ = true;
  }

  // A tty's lines are read when its watcher saw them change; a line without modem lines is cheap.
  if (!line_->has_modem_lines() || !modem_watched_ || modem_changed_.exchange(false)) {
    uart_.set_modem_inputs(line_->modem_inputs());
  }
  if (const auto size = line_->reported_window_size(); size != window_size_) window_size_ = size;
  follow_change();
  // A change the line brought wakes a main line that waits for it.
  if (uart_.observable_status() != observable) idle_wake();
}

// Wakes the card's thread for work the program gave it; the thread itself needs no wake-up.
void SerialCard::kick() {
  if (serving == this) return;
  if (kicked_.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
}

void SerialCard::watch_modem() {
  while (!stopping_ && line_->wait_modem_change()) {
    modem_changed_ = true;
    kick();
  }
  // Without the watcher the lines are read at every turn of the card's thread.
  modem_watched_ = false;
  kick();
}

void SerialCard::stop_modem_watch() {
  if (!modem_thread_.joinable()) return;
  // The signal may come just before the watcher enters its wait: send it until the watcher ends.
  while (modem_watched_) {
    pthread_kill(modem_thread_.native_handle(), modem_watch_signal());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  modem_thread_.join();
}

// The one card plugged in, if any.
std::unique_ptr<SerialCard>& installed_card() {
  static constinit std::unique_ptr<SerialCard> card;
  return card;
}

}  // namespace

std::string serial_hardware_attach(int com, std::uint16_t base_address, std::uint8_t irq) {
  serial_hardware_detach();
  if (com < 1 || com > 8) return "COM" + std::to_string(com) + ": no such port";
  if (irq > 7) return "IRQ " + std::to_string(irq) + ": not on the 8259";
  std::string error;
  std::unique_ptr<HostLine> line = HostLine::open(com, error);
  if (!line) return error;
  installed_card() = std::make_unique<SerialCard>(base_address, irq, std::move(line));
  cpu_connect_interrupt_controller(acknowledge_interrupt, &machine_interrupt_controller().output());
  cpu_set_wait_hook([] { installed_card()->program_waits(); });
  bios_serial_set_port_address(static_cast<std::uint16_t>(com - 1), base_address);
  return "";
}

void serial_hardware_detach() {
  std::unique_ptr<SerialCard>& card = installed_card();
  if (!card) return;
  cpu_set_wait_hook(nullptr);
  card.reset();
  for (std::uint16_t port = 0; port < 4; ++port) bios_serial_set_port_address(port, 0);
}

std::optional<WindowSize> serial_line_window_size() {
  const PortBusLock bus;
  const std::unique_ptr<SerialCard>& card = installed_card();
  return card ? card->window_size() : std::nullopt;
}

}  // namespace platform
