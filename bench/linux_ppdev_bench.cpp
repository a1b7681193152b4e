// What the Linux home itself adds to a ReadPort: the request pair through
// the device call, decoded onto a ppdev ioctl that here does nothing,
// against one real system call (an ioctl on /dev/null) in the same run.
#include "lptio/lptio.h"
#include "platform/linux/linux_platform.h"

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

void BM_ReadPortThroughLinuxHome(benchmark::State &state)
{
    const auto root = std::filesystem::temp_directory_path() / "pinlamp-bench-proc";
    std::filesystem::create_directories(root / "parport0" / "devices");
    std::ofstream(root / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "parport0" / "devices" / "active") << "none\n";

    NullKernel kernel;
    pinlamp::linuxhost::LinuxPlatform home(kernel, {root.string(), "/dev"}, {});
    pinlamp::TLptPortConnection connection(home);
    for (auto _ : state)
        benchmark::DoNotOptimize(connection.ReadPort(pinlamp::LPT_378, pinlamp::REG_STATUS));
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReadPortThroughLinuxHome);

} // namespace

BENCHMARK_MAIN();
