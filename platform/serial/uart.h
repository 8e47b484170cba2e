// A model of the 16550 UART (an 8250/16450 while its FIFOs are off): the registers a program
// sees at offsets 0-7 of the base address, and the line side a host line drives. It holds no
// lock and starts no thread; the card it sits on serialises the two sides.
//
// Transmitting: a byte written to the holding register goes on at once into a host-side output
// buffer, and the holding register is empty again while that buffer has room, so a driver that
// sends one byte per transmit interrupt keeps going without waiting for the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

namespace uart_register {
inline constexpr std::uint16_t data = 0;  // receive buffer / transmit holding; divisor low
inline constexpr std::uint16_t interrupt_enable = 1;  // divisor high while the latch is open
inline constexpr std::uint16_t interrupt_id = 2;      // read; FIFO control on write
inline constexpr std::uint16_t line_control = 3;
inline constexpr std::uint16_t modem_control = 4;
inline constexpr std::uint16_t line_status = 5;
inline constexpr std::uint16_t modem_status = 6;
inline constexpr std::uint16_t scratch = 7;
inline constexpr std::uint16_t count = 8;
}  // namespace uart_register

namespace lsr_bit {
inline constexpr std::uint8_t data_ready = 0x01;
inline constexpr std::uint8_t overrun = 0x02;
inline constexpr std::uint8_t parity_error = 0x04;
inline constexpr std::uint8_t framing_error = 0x08;
inline constexpr std::uint8_t break_received = 0x10;
inline constexpr std::uint8_t errors = 0x1e;
inline constexpr std::uint8_t holding_empty = 0x20;
inline constexpr std::uint8_t transmitter_empty = 0x40;
inline constexpr std::uint8_t fifo_error = 0x80;
}  // namespace lsr_bit

namespace msr_bit {
inline constexpr std::uint8_t clear_to_send = 0x10;
inline constexpr std::uint8_t data_set_ready = 0x20;
inline constexpr std::uint8_t ring = 0x40;
inline constexpr std::uint8_t carrier = 0x80;
inline constexpr std::uint8_t inputs = 0xf0;
}  // namespace msr_bit

namespace mcr_bit {
inline constexpr std::uint8_t dtr = 0x01;
inline constexpr std::uint8_t rts = 0x02;
inline constexpr std::uint8_t out1 = 0x04;
inline constexpr std::uint8_t out2 = 0x08;
inline constexpr std::uint8_t loop = 0x10;
}  // namespace mcr_bit

class Uart {
 public:
  static constexpr std::size_t fifo_size = 16;
  // Small, so that flow control answers soon (the host line keeps little more).
  static constexpr std::size_t output_buffer_size = 3072;

  // The program's side. A driver reads the identification and the line and modem status and
  // writes the holding register for every byte it sends: those are answered here, inline and
  // without a jump through a table of registers, which costs more than their own work. Both are
  // inlined into the card whatever their size: a caller that asks for one of those registers
  // keeps only its path.
  [[gnu::always_inline]] std::uint8_t read(std::uint16_t offset) {
    if (read_leaves_state(offset)) {
      return offset == uart_register::line_status ? line_status_register() : modem_inputs();
    }
    if (offset == uart_register::interrupt_id) return read_interrupt_id();
    return read_other(offset);
  }
  // A read of the register now would leave the chip as it is (the line or modem status with no
  // error or delta to clear).
  bool read_leaves_state(std::uint16_t offset) const {
    return (offset == uart_register::line_status && line_errors_ == 0) ||
           (offset == uart_register::modem_status && modem_deltas_ == 0);
  }
  // A write of the register sends a byte straight on into the output buffer: the data register
  // with the divisor latch closed, no loop-back, and room for it.
  bool sends_on(std::uint16_t offset) const {
    return offset == uart_register::data && !latch_open() && !loop() && !holding_full_ &&
           output_count_ != output_buffer_size;
  }
  // A write of the value now would leave the chip as it is: the BIOS writes the modem control at
  // every byte it sends, nearly always as it was.
  bool write_leaves_state(std::uint16_t offset, std::uint8_t value) const {
    return offset == uart_register::modem_control && (value & modem_control_bits) == modem_control_;
  }
  [[gnu::always_inline]] void write(std::uint16_t offset, std::uint8_t value) {
    if (sends_on(offset)) return send_on(value);
    if (write_leaves_state(offset, value)) return;
    write_other(offset, value);
  }

  // The line's side. A byte that finds the receiver full is lost and flags an overrun, as on the
  // chip; a line that must not lose bytes offers no more than receive_room().
  std::size_t receive_room() const;
  void receive(std::uint8_t byte, std::uint8_t errors = 0);
  void receive(std::span<const std::uint8_t> bytes);
  // The line has been quiet for the FIFO's character time-out: bytes waiting below the trigger
  // level are announced as received data.
  void character_timeout();
  bool timeout_needed() const;
  // Takes up to `most` bytes from the output buffer.
  std::vector<std::uint8_t> take_output(std::size_t most);
  bool output_waiting() const { return output_count_ != 0; }
  std::size_t output_size() const { return output_count_; }
  // Modem status inputs (bits 4-7: CTS, DSR, RI, DCD); changes set the delta bits.
  void set_modem_inputs(std::uint8_t inputs);
  std::uint8_t modem_control_lines() const { return modem_control_; }
  void set_modem_control_lines(std::uint8_t lines) { modem_control_ = lines; }
  std::uint16_t divisor() const { return divisor_; }
  void set_divisor(std::uint16_t divisor) { divisor_ = divisor; }

  // The card's IRQ line: the chip's interrupt output, through OUT2 as PC serial cards wire it
  // (the loop-back test holds OUT2 off the pin).
  bool irq_output() const {
    return !(interrupt_id_ & 0x01) && (modem_control_ & mcr_bit::out2) && !loop();
  }
  // The identification shows what the chip's state gives: it is kept up to date step by step on
  // the frequent paths, and a check can ask.
  bool identification_current() const { return interrupt_id_ == identification(); }
  // What a waiting program can see change: data ready, holding register empty, modem inputs.
  std::uint16_t observable_status() const {
    std::uint8_t status = received_.empty() ? 0 : lsr_bit::data_ready;
    if (!holding_full_) status |= lsr_bit::holding_empty;
    return static_cast<std::uint16_t>(status | (modem_inputs() << 8));
  }

 private:
  struct Received {
    std::uint8_t byte;
    std::uint8_t errors;
  };

  // The receiver FIFO: never more than fifo_size bytes, kept in place in a ring.
  class ReceiveFifo {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Received& front() { return slots_[first_]; }
    const Received& front() const { return slots_[first_]; }
    Received& back() { return slots_[(first_ + count_ - 1) % fifo_size]; }
    void push_back(const Received& received) {
      slots_[(first_ + count_) % fifo_size] = received;
      ++count_;
    }
    void pop_front() {
      first_ = (first_ + 1) % fifo_size;
      --count_;
    }
    void clear() { first_ = count_ = 0; }
    // A byte in the FIFO came with a line error.
    bool any_errors() const {
      for (std::size_t i = 0; i < count_; ++i) {
        if (slots_[(first_ + i) % fifo_size].errors != 0) return true;
      }
      return false;
    }

   private:
    std::array<Received, fifo_size> slots_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
  };

  // The modem control register's bits; the others read as zero.
  static constexpr std::uint8_t modem_control_bits = 0x1f;

  static constexpr std::uint8_t enable_received = 0x01;
  static constexpr std::uint8_t enable_holding_empty = 0x02;
  static constexpr std::uint8_t enable_line_status = 0x04;
  static constexpr std::uint8_t enable_modem_status = 0x08;

  // Interrupt identification, highest priority first.
  static constexpr std::uint8_t id_none = 0x01;
  static constexpr std::uint8_t id_line_status = 0x06;
  static constexpr std::uint8_t id_received = 0x04;
  static constexpr std::uint8_t id_timeout = 0x0c;
  static constexpr std::uint8_t id_holding_empty = 0x02;
  static constexpr std::uint8_t id_modem_status = 0x00;
  static constexpr std::uint8_t id_fifos_on = 0xc0;

  std::uint8_t read_other(std::uint16_t offset);
  void write_other(std::uint16_t offset, std::uint8_t value);

  std::uint8_t read_interrupt_id() {
    const std::uint8_t id = interrupt_id_;
    // Reading the identification that shows the empty holding register is its acknowledgement.
    // Nothing above it was pending, or it would show; below it only the modem status is.
    if ((id & 0x0f) == id_holding_empty) {
      holding_empty_interrupt_ = false;
      const bool modem = (interrupt_enable_ & enable_modem_status) && modem_deltas_;
      interrupt_id_ = (id & id_fifos_on) | (modem ? id_modem_status : id_none);
    }
    return id;
  }
  // The interrupt identification follows every change of state: a poll of the chip, which reads
  // it far more often than it changes, finds it ready.
  void identify() { interrupt_id_ = identification(); }
  std::uint8_t identification() const {
    const std::uint8_t fifo_bits = fifo_enabled() ? id_fifos_on : 0;
    if ((interrupt_enable_ & enable_line_status) && line_errors_) return fifo_bits | id_line_status;
    if (interrupt_enable_ & enable_received) {
      if (!received_.empty() && received_.size() >= trigger_level()) return fifo_bits | id_received;
      if (timed_out_) return fifo_bits | id_timeout;
    }
    if ((interrupt_enable_ & enable_holding_empty) && holding_empty_interrupt_) {
      return fifo_bits | id_holding_empty;
    }
    if ((interrupt_enable_ & enable_modem_status) && modem_deltas_)
      return fifo_bits | id_modem_status;
    return fifo_bits | id_none;
  }
  std::uint8_t line_status_register() const {
    std::uint8_t status = line_errors_;
    if (!holding_full_) {
      status |= lsr_bit::holding_empty;
      if (output_count_ == 0) status |= lsr_bit::transmitter_empty;
    }
    if (!received_.empty()) status |= lsr_bit::data_ready;
    const bool error_waiting = !received_.empty() && received_.any_errors();
    if (fifo_enabled() && (error_waiting || (line_errors_ & ~lsr_bit::overrun))) {
      status |= lsr_bit::fifo_error;
    }
    return status;
  }
  std::uint8_t modem_inputs() const {
    if (!loop()) return line_inputs_;
    // Loop-back ties the outputs to the inputs: RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD.
    std::uint8_t inputs = 0;
    if (modem_control_ & mcr_bit::rts) inputs |= msr_bit::clear_to_send;
    if (modem_control_ & mcr_bit::dtr) inputs |= msr_bit::data_set_ready;
    if (modem_control_ & mcr_bit::out1) inputs |= msr_bit::ring;
    if (modem_control_ & mcr_bit::out2) inputs |= msr_bit::carrier;
    return inputs;
  }
  std::size_t receive_capacity() const { return fifo_enabled() ? fifo_size : 1; }
  std::size_t trigger_level() const {
    static constexpr std::uint8_t levels[] = {1, 4, 8, 14};
    return fifo_enabled() ? levels[fifo_control_ >> 6] : 1;
  }
  bool fifo_enabled() const { return fifo_control_ & 0x01; }
  bool latch_open() const { return line_control_ & 0x80; }
  bool loop() const { return modem_control_ & mcr_bit::loop; }
  void write_fifo_control(std::uint8_t value);
  void write_modem_control(std::uint8_t value);
  void note_modem_inputs(std::uint8_t before);
  void accept(std::uint8_t byte, std::uint8_t errors);
  // A byte written that cannot go straight on: looped back, or held while the buffer is full.
  void transmit_elsewhere(std::uint8_t byte);
  // Onto the end of the output buffer, which has room.
  void push_output(std::uint8_t byte) {
    std::size_t at = output_first_ + output_count_;
    if (at >= output_buffer_size) at -= output_buffer_size;
    output_[at] = byte;
    ++output_count_;
  }
  // The byte goes on and the holding register is empty again: of the interrupt's sources only
  // its own changed, and it shows unless one above it (bit 2 of the identification: line
  // status, received data, time-out) shows already.
  void send_on(std::uint8_t byte) {
    push_output(byte);
    holding_empty_interrupt_ = true;
    if (!(interrupt_id_ & 0x04) && (interrupt_enable_ & enable_holding_empty))
      interrupt_id_ = (interrupt_id_ & id_fifos_on) | id_holding_empty;
  }
  std::uint8_t take_received();
  void top_reaches_status();

  ReceiveFifo received_;
  // The output buffer: a ring of output_count_ bytes from output_first_.
  std::array<std::uint8_t, output_buffer_size> output_{};
  std::size_t output_first_ = 0;
  std::size_t output_count_ = 0;
  std::uint8_t last_received_ = 0;
  bool holding_full_ = false;
  std::uint8_t holding_ = 0;
  bool holding_empty_interrupt_ = false;
  bool timed_out_ = false;
  std::uint8_t line_errors_ = 0;
  std::uint8_t interrupt_enable_ = 0;
  std::uint8_t fifo_control_ = 0;
  std::uint8_t line_control_ = 0x03;
  std::uint8_t modem_control_ = 0;
  std::uint8_t line_inputs_ = 0;
  std::uint8_t modem_deltas_ = 0;
  std::uint8_t scratch_ = 0;
  std::uint8_t interrupt_id_ = 0x01;  // no interrupt pending, FIFOs off
  std::uint16_t divisor_ = 12;        // 9600 bit/s from the 1.8432 MHz clock
};

}  // namespace platform
