// The cost of one steady tick of the input monitor, port reads left out,
// against one system call (an ioctl on /dev/null) timed in the same run.
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"

#include "system_call.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct SilentHost : pinlamp::FormHost {
    void MessageBox(const std::string &, const std::string &) override {}
    void ShowMessage(const std::string &) override {}
    void ShowException(const std::string &) override {}
    void Terminate() override {}
    pinlamp::WindowHandle Handle() override { return 0; }
};

BENCHMARK(BM_SystemCall);

// A connection that reaches no port makes every ReadPort return at once,
// so what remains is the tick's own work: the lamps and the panel text.
void BM_SteadyTick(benchmark::State &state)
{
    const bool inputMode = state.range(0) != 0;
    pinlamp::virtualpc::VirtualPc pc; // no driver, no service: nothing to read
    SilentHost host;
    pinlamp::TForm1 form(pc, pc, host);
    form.Connection = std::make_unique<pinlamp::TLptPortConnection>(pc);
    pinlamp::OutputMode = !inputMode;
    pinlamp::PortSetting = pinlamp::kPortLpt1;
    form.Timer1Timer();
    for (auto _ : state)
        form.Timer1Timer();
    state.SetLabel(inputMode ? "input mode" : "output mode");
}
BENCHMARK(BM_SteadyTick)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
