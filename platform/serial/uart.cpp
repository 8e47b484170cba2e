#include "platform/serial/uart.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint8_t fifo_enable = 0x01;
constexpr std::uint8_t fifo_clear_receiver = 0x02;

}  // namespace

// Every register, as the inline read passes on what it does not answer itself.
std::uint8_t Uart::read_other(std::uint16_t offset) {
  switch (offset) {
    case uart_register::data: {
      if (latch_open()) return static_cast<std::uint8_t>(divisor_);
      const std::uint8_t byte = take_received();
      identify();
      return byte;
    }
    case uart_register::interrupt_enable:
      return latch_open() ? static_cast<std::uint8_t>(divisor_ >> 8) : interrupt_enable_;
    case uart_register::interrupt_id:
      return read_interrupt_id();
    case uart_register::line_control:
      return line_control_;
    case uart_register::modem_control:
      return modem_control_;
    case uart_register::line_status: {
      const std::uint8_t status = line_status_register();
      if (line_errors_ != 0) {
        line_errors_ = 0;
        identify();
      }
      return status;
    }
    case uart_register::modem_status: {
      const std::uint8_t status = modem_inputs() | modem_deltas_;
      if (modem_deltas_ != 0) {
        modem_deltas_ = 0;
        identify();
      }
      return status;
    }
    default:
      return scratch_;
  }
}

void Uart::write_other(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case uart_register::data:
      if (latch_open()) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xff00) | value);
      } else {
        transmit_elsewhere(value);  // write() sends the others on itself
      }
      break;
    case uart_register::interrupt_enable:
      if (latch_open()) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00ff) | (value << 8));
      } else {
        // Enabling the transmit interrupt with the holding register empty raises it at once.
        const bool newly =
            (value & enable_holding_empty) && !(interrupt_enable_ & enable_holding_empty);
        interrupt_enable_ = value & 0x0f;
        if (newly && !holding_full_) holding_empty_interrupt_ = true;
      }
      break;
    case uart_register::interrupt_id:
      write_fifo_control(value);
      break;
    case uart_register::line_control:
      line_control_ = value;
      break;
    case uart_register::modem_control:
      write_modem_control(value);
      break;
    case uart_register::scratch:
      scratch_ = value;
      break;
    default:  // the status registers are read-only
      break;
  }
  identify();
}

std::size_t Uart::receive_room() const {
  // receive drops line bytes during loop-back, so no room is offered and the line can keep them.
  if (loop()) return 0;
  return receive_capacity() - std::min(received_.size(), receive_capacity());
}

void Uart::receive(std::uint8_t byte, std::uint8_t errors) {
  // In loop-back the receiver listens to the transmitter only.
  if (!loop()) accept(byte, errors);
  identify();
}

void Uart::accept(std::uint8_t byte, std::uint8_t errors) {
  if (received_.size() >= receive_capacity()) {
    // An overrun belongs to no stored byte, so it goes straight to the line status.
    line_errors_ |= lsr_bit::overrun;
    // The 16450's one-byte buffer is overwritten; the 16550 keeps its FIFO and loses the new byte.
    if (!fifo_enabled()) received_.back() = Received{byte, errors};
    return;
  }
  received_.push_back(Received{byte, static_cast<std::uint8_t>(errors & lsr_bit::errors)});
  // Only a byte entering an empty FIFO is on top at once; the errors of others wait until
  // take_received brings them up.
  if (received_.size() == 1) top_reaches_status();
}

void Uart::receive(std::span<const std::uint8_t> bytes) {
  if (loop()) return;
  for (const std::uint8_t byte : bytes) accept(byte, 0);
  identify();
}

void Uart::character_timeout() {
  if (fifo_enabled() && !received_.empty()) timed_out_ = true;
  identify();
}

bool Uart::timeout_needed() const {
  // With a trigger level of 8, three waiting bytes need the time-out; eight raise the ordinary
  // received interrupt.
  return fifo_enabled() && !received_.empty() && received_.size() < trigger_level() && !timed_out_;
}

std::vector<std::uint8_t> Uart::take_output(std::size_t most) {
  const std::size_t count = std::min(most, output_count_);
  std::vector<std::uint8_t> taken(count);
  const std::size_t first_part = std::min(count, output_buffer_size - output_first_);
  const auto first = output_.begin() + static_cast<std::ptrdiff_t>(output_first_);
  std::copy_n(first, first_part, taken.begin());
  std::copy_n(output_.begin(), count - first_part,
              taken.begin() + static_cast<std::ptrdiff_t>(first_part));
  // The room taken is cleared. The line's side, which runs on another host thread, then holds
  // that memory for writing, and the program's side, when it comes round to it again, takes it
  // over in one step; left as read, it would be shared by both, and the program's next byte there
  // would wait for the other's copy to be let go (5% of the stream's time on this kind of
  // machine).
  std::fill_n(first, first_part, 0);
  std::fill_n(output_.begin(), count - first_part, 0);
  output_first_ = (output_first_ + count) % output_buffer_size;
  output_count_ -= count;
  if (holding_full_ && output_count_ < output_buffer_size) {
    push_output(holding_);
    holding_full_ = false;
    holding_empty_interrupt_ = true;
  }
  identify();
  return taken;
}

void Uart::transmit_elsewhere(std::uint8_t byte) {
  if (loop()) {
    accept(byte, 0);
    holding_empty_interrupt_ = true;
    return;
  }
  holding_ = byte;  // over the byte still waiting, if any, as on the chip
  holding_full_ = true;
  holding_empty_interrupt_ = false;
}

void Uart::set_modem_inputs(std::uint8_t inputs) {
  // The card sets them at every turn of its thread: lines that stay as they were are left
  // unwritten, so that the program's side keeps the chip's state in its own cache.
  if ((inputs & msr_bit::inputs) == line_inputs_) return;
  const std::uint8_t before = modem_inputs();
  line_inputs_ = inputs & msr_bit::inputs;
  note_modem_inputs(before);
  identify();
}

void Uart::write_fifo_control(std::uint8_t value) {
  if (!(value & fifo_enable)) {
    // FIFOs off empties them. The output buffer is the line's, not the chip's: it stays.
    if (fifo_enabled()) received_.clear();
    fifo_control_ = 0;
    timed_out_ = false;
    return;
  }
  // The clear bits act once and are not kept: 0x87 is stored as 0x81.
  fifo_control_ = value & 0xc9;
  if (value & fifo_clear_receiver) {
    received_.clear();
    timed_out_ = false;
  }
}

void Uart::write_modem_control(std::uint8_t value) {
  const std::uint8_t before = modem_inputs();
  modem_control_ = value & modem_control_bits;
  note_modem_inputs(before);
}

void Uart::note_modem_inputs(std::uint8_t before) {
  // Deltas add up until the modem status register is read.
  const std::uint8_t after = modem_inputs();
  const std::uint8_t changed = before ^ after;
  if (changed & msr_bit::clear_to_send) modem_deltas_ |= 0x01;
  if (changed & msr_bit::data_set_ready) modem_deltas_ |= 0x02;
  // The ring indicator reports its trailing edge only.
  if ((before & msr_bit::ring) && !(after & msr_bit::ring)) modem_deltas_ |= 0x04;
  if (changed & msr_bit::carrier) modem_deltas_ |= 0x08;
}

std::uint8_t Uart::take_received() {
  // An empty receiver gives the last byte again and changes nothing.
  if (received_.empty()) return last_received_;
  last_received_ = received_.front().byte;
  received_.pop_front();
  // Bytes still below the trigger level need a new time-out to be announced.
  timed_out_ = false;
  top_reaches_status();
  return last_received_;
}

// The 16550 reports a byte's parity, framing and break errors when it reaches the top of the FIFO.
void Uart::top_reaches_status() {
  if (received_.empty()) return;
  line_errors_ |= received_.front().errors;
  // Cleared here so that the same error is not counted again as waiting in the FIFO.
  received_.front().errors = 0;
}

}  // namespace platform
