// What the Linux home itself adds to a register read: the port's read
// onto a ppdev ioctl that here does nothing, against one real system call
// (an ioctl on /dev/null) in the same run.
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

void BM_ReadThroughLinuxHome(benchmark::State &state)
{
    const auto root = std::filesystem::temp_directory_path() / "pinlamp-bench-proc";
    std::filesystem::create_directories(root / "parport0" / "devices");
    std::ofstream(root / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "parport0" / "devices" / "active") << "none\n";

    NullKernel kernel;
    pinlamp::ports::Opened opened = pinlamp::linuxhost::openPort(
        kernel, {root.string(), "/dev"}, pinlamp::ports::PortId::lpt(1));
    if (!opened.port) {
        state.SkipWithError(opened.failure.text().c_str());
        return;
    }
    std::uint8_t value = 0;
    for (auto _ : state) {
        opened.port->read(pinlamp::ports::Register::Status, value);
        benchmark::DoNotOptimize(value);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReadThroughLinuxHome);

} // namespace

BENCHMARK_MAIN();
