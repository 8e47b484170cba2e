// What the emulated hardware costs for each byte a program sends through a UART: the four port
// accesses of one transmit step of an interrupt routine (the interrupt identification, the line
// status, the modem status, the byte itself into the holding register). Three layers, each
// measured on its own, per byte:
// - the UART model alone;
// - the port bus reaching a card that does nothing, with the bus held as an interrupt routine
//   holds it;
// - both together, through the serial card of a socket line (its IRQ line to the 8259, which
//   keeps it masked), the bus held for each batch of 1,024 bytes and let go while the card's
//   thread sends the batch to a reader that throws it away (that wait is not counted).
// serial_line_bench's 1 MB stream spends the last of these on every byte, beside the display
// path's own work; its rate is one over the sum.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/port_io.h"
#include "platform/serial/serial_hardware.h"
#include "platform/serial/uart.h"

namespace {

using namespace platform::uart_register;

constexpr std::uint8_t holding_empty_interrupt = 0x02;
constexpr std::uint8_t fifo_on = 0xc1;
constexpr std::uint8_t dtr_rts_out2 = 0x0b;
constexpr std::uint8_t carrier_and_clear_to_send = 0xb0;
constexpr std::size_t batch = 1024;

void BM_UartModelTransmitStep(benchmark::State& state) {
  platform::Uart uart;
  uart.write(interrupt_enable, holding_empty_interrupt);
  uart.write(interrupt_id, fifo_on);
  uart.write(modem_control, dtr_rts_out2);
  uart.set_modem_inputs(carrier_and_clear_to_send);
  std::size_t sent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uart.read(interrupt_id));
    benchmark::DoNotOptimize(uart.read(line_status));
    benchmark::DoNotOptimize(uart.read(modem_status));
    uart.write(data, 'A');
    // The line takes what was sent, as the card's thread does.
    if (++sent == batch) {
      benchmark::DoNotOptimize(uart.take_output(batch));
      sent = 0;
    }
  }
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_UartModelTransmitStep);

// A card that answers every register with what was last written to it.
class IdleCard final : public platform::PortDevice {
 public:
  std::uint8_t read_register(std::uint16_t offset) override {
    return static_cast<std::uint8_t>(last_ + offset);
  }
  void write_register(std::uint16_t, std::uint8_t value) override { last_ = value; }

 private:
  std::uint8_t last_ = 0;
};

void BM_PortBusFourAccesses(benchmark::State& state) {
  constexpr std::uint16_t base = 0x2e8;
  IdleCard card;
  platform::port_plug(base, count, card);
  {
    const platform::PortBusLock bus;
    for (auto _ : state) {
      benchmark::DoNotOptimize(platform::port_in(base + interrupt_id));
      benchmark::DoNotOptimize(platform::port_in(base + line_status));
      benchmark::DoNotOptimize(platform::port_in(base + modem_status));
      platform::port_out(base + data, 'A');
    }
  }
  platform::port_unplug(card);
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_PortBusFourAccesses);

void BM_SocketLineCardTransmitStep(benchmark::State& state) {
  constexpr std::uint16_t base = 0x3f8;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) abort();
  std::thread reader([caller = ends[1]] {
    static char buffer[65536];
    while (read(caller, buffer, sizeof buffer) > 0) {
    }
  });
  setenv("TESCOM1", ("fd:" + std::to_string(ends[0])).c_str(), 1);
  if (!platform::serial_hardware_attach(1, base, 4).empty()) abort();
  platform::port_out(base + modem_control, dtr_rts_out2);
  platform::port_out(base + interrupt_id, fifo_on);
  platform::port_out(base + interrupt_enable, holding_empty_interrupt);
  constexpr std::uint8_t transmitter_empty = 0x40;
  while (state.KeepRunningBatch(batch)) {
    {
      const platform::PortBusLock bus;
      for (std::size_t i = 0; i < batch; ++i) {
        benchmark::DoNotOptimize(platform::port_in(base + interrupt_id));
        benchmark::DoNotOptimize(platform::port_in(base + line_status));
        benchmark::DoNotOptimize(platform::port_in(base + modem_status));
        platform::port_out(base + data, 'A');
      }
    }
    state.PauseTiming();
    while (!(platform::port_in(base + line_status) & transmitter_empty)) std::this_thread::yield();
    state.ResumeTiming();
  }
  platform::serial_hardware_detach();
  close(ends[0]);
  shutdown(ends[1], SHUT_RDWR);
  reader.join();
  close(ends[1]);
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_SocketLineCardTransmitStep);

}  // namespace

BENCHMARK_MAIN();
