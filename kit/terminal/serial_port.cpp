#include "kit/terminal/serial_port.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "platform/cpu.h"
#include "platform/port_io.h"
#include "platform/serial/bios_serial.h"
#include "platform/serial/serial_hardware.h"
#include "util/counters.h"
#include "util/text.h"

namespace kit::terminal {

void ByteQueue::reset() {
  in_position = 1;
  out_position = 1;
  count = 0;
}

namespace {

// UART registers, as offsets from the base address.
constexpr std::uint16_t data_register = 0;  // receive buffer / transmit holding
constexpr std::uint16_t interrupt_enable_register = 1;
constexpr std::uint16_t interrupt_id_register = 2;  // read; written, the FIFO control
constexpr std::uint16_t line_control_register = 3;
constexpr std::uint16_t modem_control_register = 4;
constexpr std::uint16_t line_status_register = 5;
constexpr std::uint16_t modem_status_register = 6;

// The first 8259: commands at 20h, the interrupt mask at 21h.
constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint16_t pic_mask_port = 0x21;
constexpr std::uint8_t end_of_interrupt = 0x20;

constexpr std::uint8_t line_errors = 0x1E;  // overrun, parity, framing, break
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t transmitter_empty = 0x20;
constexpr std::uint8_t clear_to_send = 0x10;
constexpr std::uint8_t carrier_detect = 0x80;

constexpr std::uint8_t fifo_on_trigger_14 = 0xC1;
constexpr std::uint8_t dtr_and_rts = 0x03;
constexpr std::uint8_t rts = 0x02;
constexpr std::uint8_t out2 = 0x08;
constexpr std::uint8_t receive_and_transmit_interrupts = 0x03;

// int 14h functions.
constexpr std::uint8_t bios_send = 1;
constexpr std::uint8_t bios_receive = 2;
constexpr std::uint8_t bios_status = 3;

constexpr std::uint8_t ctrl_k = 11;
// A stop character of 255 stands for none: no received byte pauses output.
constexpr std::uint8_t no_stop_character = 255;

// send_to_port waits for room above this count, down to room_level; new_line keeps the queue at
// room_level or less.
constexpr std::uint16_t crowded_level = 2700;
constexpr std::uint16_t room_level = 2400;

// Hardware flow control of what the caller sends: RTS goes off while the receive queue holds more
// than hold_level bytes (what the UART still has and the line had under way fits above it) and
// on again once it is down to resume_level, so that a caller who types far ahead loses nothing.
constexpr std::uint16_t hold_level = 2900;
constexpr std::uint16_t resume_level = 2400;

std::uint16_t advance(std::uint16_t position) {
  return position == queue_size ? 1 : static_cast<std::uint16_t>(position + 1);
}

SerialPortState& state() {
  static SerialPortState instance;
  return instance;
}

// COMBASE and COMIRQ are read as decimal numbers from their digits alone.
std::uint16_t environment_number(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : util::digits_word(value);
}

bool bios_driver() {
  return kit::session::door_environment().use_bios_port;
}

bool have_port() {
  return state().port_number != 0;
}

std::uint8_t uart_in(std::uint16_t offset) {
  return platform::port_in(static_cast<std::uint16_t>(state().base_address + offset));
}

void uart_out(std::uint16_t offset, std::uint8_t value) {
  platform::port_out(static_cast<std::uint16_t>(state().base_address + offset), value);
}

std::uint16_t bios_port() {
  return static_cast<std::uint16_t>(state().port_number - 1);
}

void transmit_step() {
  SerialPortState& port = state();
  if (port.transmit_guard) return;
  port.transmit_guard = true;
  if ((uart_in(line_status_register) & transmitter_empty) != 0) {
    const bool may_send = !port.transmit_queue.empty() && !port.paused &&
                          (port.cts_ignored || (uart_in(modem_status_register) & clear_to_send));
    if (may_send) uart_out(data_register, port.transmit_queue.take());
  }
  port.transmit_guard = false;
}

void service_step();

void receive_step() {
  SerialPortState& port = state();
  const std::uint8_t status = uart_in(line_status_register);
  if ((status & line_errors) != 0) {
    uart_in(data_register);
    return;
  }
  if ((status & data_ready) == 0) return;
  const std::uint8_t byte = uart_in(data_register);
  if (port.paused) {
    // Any byte resumes output, and is itself lost.
    port.paused = false;
    service_step();
  } else if (byte == port.stop_character && byte != no_stop_character) {
    port.paused = true;
  } else if (byte == ctrl_k) {
    cancel_output();
  } else if (byte != session_over_byte) {
    port.receive_queue.put(byte);
    if (port.receive_queue.count > hold_level && !port.receive_held) {
      uart_out(modem_control_register, uart_in(modem_control_register) & ~rts);
      port.receive_held = true;
    }
  }
}

// The receive queue has room again: the caller may send.
void release_receive_hold() {
  SerialPortState& port = state();
  if (!port.receive_held || port.receive_queue.count > resume_level) return;
  port.receive_held = false;
  if (have_port()) uart_out(modem_control_register, uart_in(modem_control_register) | rts);
}

// Starts transmission when the UART is idle (its transmitter interrupt comes only after a byte
// has gone) and polls the receiver.
void service_step() {
  if (state().transmit_queue.empty() || !have_port()) return;
  platform::disable_interrupts();
  receive_step();
  transmit_step();
  platform::enable_interrupts();
}

void serial_interrupt() {
  for (std::uint8_t id = uart_in(interrupt_id_register); (id & 1) == 0;
       id = uart_in(interrupt_id_register)) {
    switch (id & 6) {
      case 2:
        transmit_step();
        break;
      case 4:  // received data, or the FIFO's time-out
        receive_step();
        break;
      default:  // modem or line status: reading it clears the interrupt
        uart_in(modem_status_register);
        break;
    }
  }
  platform::port_out(pic_command_port, end_of_interrupt);
}

// One look at the BIOS's receiver: a waiting byte goes into the receive queue as it is. While the
// queue is full the byte stays with the UART, and the caller's next bytes with the line.
void bios_poll() {
  if (!have_port() || state().receive_queue.full()) return;
  if ((platform::bios_serial(bios_status, bios_port()).ah & data_ready) == 0) return;
  state().receive_queue.put(platform::bios_serial(bios_receive, bios_port()).al);
}

// Waits while the transmit queue holds more than `level` bytes. The caller's flow control may
// hold it for ever, so the wait also ends as the watch decides; a wait started inside such a wait
// (a message it shows) does not wait at all.
void wait_for_transmit_queue(std::uint16_t level) {
  SerialPortState& port = state();
  if (port.transmit_queue.count <= level || port.waiting_for_room) return;
  port.waiting_for_room = true;
  StalledOutputWatch watch(port.transmit_queue.count);
  for (;;) {
    service_step();
    if (port.transmit_queue.count <= level || !watch.keep_waiting(port.transmit_queue.count)) break;
    util::give_up_time();
  }
  port.waiting_for_room = false;
}

void reset_receive_queue() {
  platform::InterruptsDisabled guard;
  state().receive_queue.reset();
  release_receive_hold();
}

[[noreturn]] void port_failure(const std::string& reason) {
  SerialPortState& port = state();
  std::string message = "COM" + std::to_string(port.port_number) + ": " + reason;
  // The fatal path closes the port: it finds none.
  port.port_number = 0;
  kit::files::fatal_error(message);
}

// Opening steps 4-11: the routine on the vector, the registers saved, the UART and the 8259 set
// for received data and an empty transmitter.
void take_over_uart() {
  SerialPortState& port = state();
  port.saved_vector = platform::dos_get_vector(static_cast<std::uint8_t>(port.vector));
  platform::dos_set_vector(static_cast<std::uint8_t>(port.vector),
                           platform::program_vector(serial_interrupt));
  platform::disable_interrupts();
  port.saved_line_control = uart_in(line_control_register);
  port.saved_modem_control = uart_in(modem_control_register);
  port.saved_interrupt_enable = uart_in(interrupt_enable_register);
  port.saved_interrupt_mask = platform::port_in(pic_mask_port);
  if (!util::env_on("NO16550")) uart_out(interrupt_id_register, fifo_on_trigger_14);
  // Divisor latch off; the speed and format the board set stay.
  uart_out(line_control_register, port.saved_line_control & 0x7F);
  uart_out(modem_control_register, uart_in(modem_control_register) | out2);
  uart_out(interrupt_enable_register, receive_and_transmit_interrupts);
  platform::port_out(pic_mask_port, platform::port_in(pic_mask_port) & ~port.mask_bit);
  platform::enable_interrupts();
  reset_receive_queue();
}

// Closing steps 3-5: everything put back as it was found; of the 8259's mask only this IRQ's bit.
void give_back_uart() {
  SerialPortState& port = state();
  platform::disable_interrupts();
  platform::dos_set_vector(static_cast<std::uint8_t>(port.vector), port.saved_vector);
  uart_out(line_control_register, port.saved_line_control);
  uart_out(modem_control_register, port.saved_modem_control);
  uart_out(interrupt_enable_register, port.saved_interrupt_enable);
  const std::uint8_t others = platform::port_in(pic_mask_port) & ~port.mask_bit;
  platform::port_out(pic_mask_port, others | (port.saved_interrupt_mask & port.mask_bit));
  if (!util::env_on("NO16550")) uart_out(interrupt_id_register, 0);
  platform::enable_interrupts();
  port.saved_vector = platform::InterruptVector{};
}

// The port's UART address and IRQ (locate_port); the reason when the IRQ cannot be served.
std::string find_uart() {
  SerialPortState& port = state();
  if (port.port_number < 1 || port.port_number > 8) {
    port.port_number = 0;
    return {};
  }
  std::uint16_t base = environment_number("COMBASE");
  if (base == 0) base = default_base_address[port.port_number - 1];
  // The BIOS driver polls the UART: an IRQ it never uses cannot stop it.
  std::uint16_t irq = bios_driver() ? 0 : environment_number("COMIRQ");
  if (irq > 7) {
    return "COMIRQ=" + std::to_string(irq) +
           " is on the second interrupt controller; only IRQs 0-7 are served";
  }
  if (irq == 0) irq = default_irq[port.port_number - 1];
  port.base_address = base;
  port.irq = irq;
  if (base == 0 || irq == 0) {
    port.port_number = 0;
    return {};
  }
  port.vector = static_cast<std::uint16_t>(8 + irq);
  port.mask_bit = static_cast<std::uint16_t>(1u << irq);
  return {};
}

// The whole opening; the reason, with nothing taken over, when the line cannot be served.
std::string open_port() {
  SerialPortState& port = state();
  if (kit::session::pcboard_sys().local_caller) port.port_number = 0;
  port.paused = false;
  port.receive_held = false;
  if (std::string failure = find_uart(); !failure.empty()) return failure;
  port.receive_queue.reset();
  port.transmit_queue.reset();
  if (!have_port()) return {};
  std::string failure = platform::serial_hardware_attach(port.port_number, port.base_address,
                                                         static_cast<std::uint8_t>(port.irq));
  if (!failure.empty()) return failure;
  port.card_attached = true;
  raise_dtr();
  if (!bios_driver()) take_over_uart();
  return {};
}

}  // namespace

bool ByteQueue::put(std::uint8_t byte) {
  if (full()) return false;
  platform::InterruptsDisabled guard;
  const std::uint16_t at = in_position;
  ++count;
  in_position = advance(at);
  // Stored last: a store of a byte may alias the count and positions, which would then be read
  // again.
  bytes[at - 1] = byte;
  return true;
}

std::uint8_t ByteQueue::take() {
  platform::InterruptsDisabled guard;
  std::uint8_t byte = bytes[out_position - 1];
  out_position = advance(out_position);
  --count;
  return byte;
}

void locate_port() {
  if (const std::string failure = find_uart(); !failure.empty()) port_failure(failure);
}

const SerialPortState& serial_port() {
  return state();
}

void serial_port_init() {
  state() = SerialPortState{};
}

void configure_port(std::uint16_t port_number, bool cts_ignored, bool seven_bit_input) {
  SerialPortState& port = state();
  port.port_number = port_number;
  port.cts_ignored = cts_ignored;
  port.seven_bit_input = seven_bit_input;
}

void empty_port_queues() {
  state().receive_queue.reset();
  state().transmit_queue.reset();
  release_receive_hold();
}

void pass_stop_character() {
  state().stop_character = no_stop_character;
}

void port_open() {
  if (const std::string failure = open_port(); !failure.empty()) port_failure(failure);
}

void port_open_if_closed() {
  SerialPortState& port = state();
  // Open already, or no port known yet (or none left after an opening).
  if (port.card_attached || port.port_number == 0) return;
  // A line that cannot be served says nothing here: what ends the program is what the sysop
  // must read, and the opening at the next start tells the line's fault.
  if (!open_port().empty()) port.port_number = 0;
}

void port_close() {
  SerialPortState& port = state();
  if (port.base_address != 0xFFFF && !port.saved_vector.is_null()) {
    drain_output();
    give_back_uart();
  }
  kit::session::set_use_bios_port(true);
  if (port.card_attached) {
    platform::serial_hardware_detach();
    port.card_attached = false;
    // The BIOS driver that serves from here on finds no card.
    port.port_number = 0;
  }
}

void send_to_port(std::string_view text) {
  SerialPortState& port = state();
  port.stop_character = 19;
  if (!have_port()) return;
  if (bios_driver()) {
    const std::uint16_t port_index = bios_port();
    for (char c : text) platform::bios_serial(bios_send, port_index, static_cast<std::uint8_t>(c));
    return;
  }
  if (port.transmit_queue.count > crowded_level) wait_output_room();
  // A wait the session cut short may leave less room than the text needs: the rest is dropped.
  for (char c : text) port.transmit_queue.put(static_cast<std::uint8_t>(c));
  service_step();
}

std::uint8_t receive_byte() {
  SerialPortState& port = state();
  if (bios_driver()) {
    for (;;) {
      bios_poll();
      if (!port.receive_queue.empty()) return port.receive_queue.take();
      // The carrier check polls once more: a byte it found still counts.
      if (!has_carrier()) {
        return port.receive_queue.empty() ? session_over_byte : port.receive_queue.take();
      }
      util::give_up_time();
    }
  }
  if (!have_port()) return 0;
  for (;;) {
    service_step();
    if (!port.receive_queue.empty()) {
      const std::uint8_t byte = port.receive_queue.take();
      if (port.receive_held) {
        platform::InterruptsDisabled guard;
        release_receive_hold();
      }
      return port.seven_bit_input ? byte & 0x7F : byte;
    }
    util::give_up_time();
    if (!has_carrier()) {
      port.paused = false;
      service_step();
      return session_over_byte;
    }
  }
}

bool byte_waiting() {
  if (!have_port()) return false;
  if (bios_driver())
    bios_poll();
  else
    service_step();
  return !state().receive_queue.empty();
}

bool has_carrier() {
  if (!have_port()) return false;
  if (bios_driver()) {
    bios_poll();
    return (platform::bios_serial(bios_status, bios_port()).al & carrier_detect) != 0;
  }
  return (uart_in(modem_status_register) & carrier_detect) != 0;
}

void drain_output() {
  if (bios_driver()) return;
  platform::enable_interrupts();
  wait_for_transmit_queue(0);
}

void wait_output_room() {
  wait_for_transmit_queue(room_level);
}

void raise_dtr() {
  if (have_port()) uart_out(modem_control_register, uart_in(modem_control_register) | dtr_and_rts);
}

void drop_dtr() {
  if (have_port()) uart_out(modem_control_register, uart_in(modem_control_register) & 0xFE);
}

int caller_window_rows() {
  if (!state().card_attached) return 0;
  const std::optional<platform::WindowSize> size = platform::serial_line_window_size();
  return size ? size->rows : 0;
}

}  // namespace kit::terminal
