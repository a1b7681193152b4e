// What the Linux home itself adds to a register read: the port's read
// onto a ppdev ioctl that here does nothing, against one real system call
// (an ioctl on /dev/null) in the same run; and the same for a watch's
// sample, a batch of the status register, through the home's own batch and
// through the port interface's one access at a time.
#include "homes/linux/ppdev_port.h"

#include "system_call.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

class NullKernel : public pinlamp::linuxhost::Kernel {
public:
    int open(const std::string &, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, void *argument) override
    {
        if (argument)
            *static_cast<unsigned char *>(argument) = 0x7F;
        return 0;
    }
};

BENCHMARK(BM_SystemCall);

// LPT1 on the null kernel, with a /proc of its own for as long as it lives.
class NullPort {
public:
    NullPort() : m_root(std::filesystem::temp_directory_path() / "pinlamp-bench-proc")
    {
        std::filesystem::create_directories(m_root / "parport0" / "devices");
        std::ofstream(m_root / "parport0" / "base-addr") << "888\t1912\n";
        std::ofstream(m_root / "parport0" / "devices" / "active") << "none\n";
        m_opened = pinlamp::linuxhost::openPort(m_kernel, {m_root.string(), "/dev"},
                                                pinlamp::ports::PortId::lpt(1));
    }
    ~NullPort()
    {
        m_opened.port.reset();
        std::filesystem::remove_all(m_root);
    }
    // Null after saying why in `state`.
    pinlamp::ports::Port *port(benchmark::State &state)
    {
        if (!m_opened.port)
            state.SkipWithError(m_opened.failure.text().c_str());
        return m_opened.port.get();
    }

private:
    std::filesystem::path m_root;
    NullKernel m_kernel;
    pinlamp::ports::Opened m_opened;
};

void BM_ReadThroughLinuxHome(benchmark::State &state)
{
    NullPort null;
    pinlamp::ports::Port *port = null.port(state);
    if (!port)
        return;
    std::uint8_t value = 0;
    for (auto _ : state) {
        port->read(pinlamp::ports::Register::Status, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadThroughLinuxHome);

void BM_SampleThroughLinuxHome(benchmark::State &state)
{
    NullPort null;
    pinlamp::ports::Port *port = null.port(state);
    if (!port)
        return;
    pinlamp::ports::Access batch[] = {{pinlamp::ports::Register::Status}};
    for (auto _ : state) {
        port->transfer(batch);
        benchmark::DoNotOptimize(batch[0].value);
    }
}
BENCHMARK(BM_SampleThroughLinuxHome);

void BM_SampleOneAccessAtATime(benchmark::State &state)
{
    NullPort null;
    pinlamp::ports::Port *port = null.port(state);
    if (!port)
        return;
    pinlamp::ports::Access batch[] = {{pinlamp::ports::Register::Status}};
    for (auto _ : state) {
        port->pinlamp::ports::Port::transfer(batch);
        benchmark::DoNotOptimize(batch[0].value);
    }
}
BENCHMARK(BM_SampleOneAccessAtATime);

} // namespace

BENCHMARK_MAIN();
