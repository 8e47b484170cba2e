// The serial port to the caller: one set of operations over two drivers. The interrupt driver
// programs the UART and the 8259 through port I/O, puts its own service routine on the port's
// vector and keeps a receive and a transmit queue; the BIOS driver sends and receives one byte per
// int 14h call, with the same receive queue. Port number 0 is "no port": nothing is sent or
// received, and the session runs on the local screen alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/interrupt_vectors.h"

namespace kit::terminal {

inline constexpr std::uint16_t queue_size = 3000;

// A ring of bytes with 1-based positions that run from 3000 back to 1. Empty: both positions 1,
// count 0. The main line changes a count or a position only with interrupts disabled.
struct ByteQueue {
  std::array<std::uint8_t, queue_size> bytes{};
  std::uint16_t in_position = 1;
  std::uint16_t out_position = 1;
  std::uint16_t count = 0;

  void reset();
  bool empty() const { return count == 0; }
  bool full() const { return count >= queue_size; }
  // Stores the byte at the in-position; false (and the byte is lost) when the queue is full.
  bool put(std::uint8_t byte);
  // Takes the byte at the out-position; the queue must not be empty.
  std::uint8_t take();
};

struct SerialPortState {
  std::uint16_t port_number = 0;        // 1-8, 0 for none
  std::uint16_t base_address = 0xFFFF;  // FFFFh: never set up
  std::uint16_t irq = 0xFFFF;
  std::uint16_t vector = 0;
  std::uint16_t mask_bit = 0;

  // What the port looked like before the driver took it over; put back at close. The saved
  // vector is 0:0 while the driver's routine is not installed.
  platform::InterruptVector saved_vector;
  std::uint8_t saved_line_control = 0;
  std::uint8_t saved_modem_control = 0;
  std::uint8_t saved_interrupt_enable = 0;
  std::uint8_t saved_interrupt_mask = 0;
  // The serial card of the port is plugged in (from open to close).
  bool card_attached = false;

  ByteQueue receive_queue;
  ByteQueue transmit_queue;  // interrupt driver only

  std::uint8_t stop_character = 19;  // Ctrl-S; 255 while get_key waits: none
  bool paused = false;
  bool cts_ignored = false;
  bool seven_bit_input = false;
  bool transmit_guard = false;    // the transmit step is running
  bool waiting_for_room = false;  // a wait for the transmit queue is running
  bool receive_held = false;      // RTS is off: the receive queue is nearly full
};

// Read-only: the calls below are how other modules change it.
const SerialPortState& serial_port();

// Terminal core start-up: both queues empty, no port.
void serial_port_init();

// The port as the board's settings name it; port_open finds its UART from the number.
void configure_port(std::uint16_t port_number, bool cts_ignored, bool seven_bit_input);
// Both queues emptied: what was received and what waits to be sent are lost.
void empty_port_queues();
// Until the next send no received byte pauses transmission, so a Ctrl-S arrives as a key.
void pass_stop_character();

// Default addresses and IRQs by port number 1-8 (index 0 is port 1); ports 5 and 6 have none.
inline constexpr std::array<std::uint16_t, 8> default_base_address = {0x3F8, 0x2F8, 0x3E8, 0x2E8,
                                                                      0,     0,     0x2E8, 0x3E8};
inline constexpr std::array<std::uint16_t, 8> default_irq = {4, 3, 4, 3, 0, 0, 5, 5};

// The received byte that stands for "the session is over".
inline constexpr std::uint8_t session_over_byte = 227;

// The port's UART address and IRQ from COMBASE and COMIRQ (decimal digits) or the tables; the port
// number becomes 0 when either cannot be found. An IRQ of the second 8259 ends the program. The
// first step of opening.
void locate_port();

void port_open();
// The port the session knows, opened now if start-up has not opened it yet, so that a fatal error
// on the way reaches the caller too; a line that cannot be served is left unopened, unsaid.
void port_open_if_closed();
void port_close();
void send_to_port(std::string_view text);
std::uint8_t receive_byte();
bool byte_waiting();
bool has_carrier();
void drain_output();
void wait_output_room();
void raise_dtr();
void drop_dtr();
// The rows of the caller's window when the line tells them (a telnet client's report, a terminal
// line's size); 0 when it does not, or without a port.
int caller_window_rows();

}  // namespace kit::terminal
