// count --irq on the Linux home, over the fake ppdev: the port's interrupts
// beside the poll's view of Ack, what the poll missed, and the port with no
// IRQ.
#include "cli/commands/common.h"
#include "cli/formats/sink.h"
#include "homes/linux/ppdev_port.h"
#include "homes/virtual/virtual_pc.h"
#include "system/system.h"

#include "../homes/fake_ppdev.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace pinlamp;
using namespace pinlamp::fakeppdev;
using ::testing::HasSubstr;

namespace {

constexpr unsigned char kAck = 0x40;

// Ack (status bit 6) rises at the 50th of every 100 status reads and stays
// high for 10, each rise raising the port's interrupt; a pulse too short
// for any read to see raises one more at the 150th of every 300. All of it
// for the first `reads` reads, then Ack stays low.
class PulsingKernel : public FakeKernel {
public:
    std::string path;
    int reads = 3000;
    bool raises = true;
    int read = 0;
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        if (request == PPRSTATUS && !path.empty()) {
            FakePort &port = ports.at(path);
            const int phase = read % 100;
            const bool pulsing = read < reads;
            port.status = static_cast<unsigned char>(
                (port.status & ~kAck) | (pulsing && phase >= 50 && phase < 60 ? kAck : 0));
            if (pulsing && raises && phase == 50)
                ++port.interrupts;
            if (pulsing && raises && read % 300 == 150)
                ++port.interrupts;
            ++read;
        }
        return FakeKernel::ioctl(fd, request, argument);
    }
};

// Linux as the tool sees it, with the fake kernel and /proc under it.
class FakeLinux : public sys::System {
public:
    FakeLinux(linuxhost::Kernel &kernel, linuxhost::ParportPaths paths)
        : m_kernel(kernel), m_paths(std::move(paths))
    {
    }
    ports::Opened openPort(const ports::PortId &id) override
    {
        return linuxhost::openPort(m_kernel, m_paths, id);
    }
    std::unique_ptr<LptConnection> windowConnection(const ports::PortId &, const ports::PortId &,
                                                    sys::Diagnostics) override
    {
        return nullptr;
    }
    Shell &shell() override { return m_shell; }
    std::vector<sys::PortEntry> listPorts(std::vector<std::string> &) override { return {}; }

private:
    linuxhost::Kernel &m_kernel;
    linuxhost::ParportPaths m_paths;
    virtualpc::VirtualPc m_shell;
};

class CountIrq : public FakeParports {
protected:
    void SetUp() override
    {
        FakeParports::SetUp();
        addParport(0, "888\t0\n", "PCSPP,TRISTATE\n", "none\n", true);
        kernel.ports[device(0)].status = 0x98;
        pulsing.ports = kernel.ports;
        pulsing.path = device(0);
    }
    void setIrq(const char *irq) { std::ofstream(procDir(0) / "irq") << irq << "\n"; }

    struct Ran {
        int status;
        std::string out, err;
    };
    Ran run(std::vector<std::string> words)
    {
        words.insert(words.begin(), {"pinlamp-cli", "--port", device(0)});
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        cli::StringSink out, err;
        const int status = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err,
                                       [this](const sys::Options &, std::string &) {
                                           return std::make_unique<FakeLinux>(pulsing, paths);
                                       });
        return {status, out.text(), err.text()};
    }
    PulsingKernel pulsing;
};

TEST_F(CountIrq, TheInterruptsStandBesideThePolledEdgesAndSayWhatThePollMissed)
{
    setIrq("7");
    const Ran ran = run({"count", "busy", "--irq", "--for", "500ms", "--format", "json"});
    ASSERT_EQ(ran.status, 0) << ran.err << ran.out;
    const auto json = nlohmann::json::parse(ran.out);
    const auto &irq = json["irq"];
    EXPECT_TRUE(irq["counted"].get<bool>());
    EXPECT_EQ(irq["port_irq"], "7");
    // 30 rises that every read saw, and 10 pulses between two reads.
    EXPECT_EQ(irq["polled_rising"], 30);
    EXPECT_EQ(irq["interrupts"], 40);
    EXPECT_EQ(irq["missed_by_poll"], 10);
    EXPECT_EQ(json["lines"]["ack"]["rising"], 30);
    // ppdev armed the interrupt on the claim: no register is written.
    for (const std::string &call : pulsing.calls)
        EXPECT_NE(call.rfind("PPW", 0), 0u) << call;
    EXPECT_NE(std::find(pulsing.calls.begin(), pulsing.calls.end(), "poll"), pulsing.calls.end());
}

TEST_F(CountIrq, NoInterruptSaysWhetherThePortHasAnIrq)
{
    struct Row {
        const char *irq;
        int status;
        const char *said;
    };
    const Row rows[] = {
        {"7", 0, "no interrupt arrived (its IRQ: 7): ack rose, so the card may not raise its "
                 "interrupt"},
        {"none", 1, "is none); load parport_pc with one, for example irq=7"},
    };
    pulsing.raises = false;
    for (const Row &row : rows) {
        setIrq(row.irq);
        pulsing.read = 0;
        pulsing.calls.clear();
        const Ran ran = run({"count", "--irq", "--for", "300ms"});
        EXPECT_EQ(ran.status, row.status) << row.irq << "\n" << ran.out << ran.err;
        EXPECT_THAT(ran.out, HasSubstr(row.said)) << row.irq;
        // The count is made all the same.
        EXPECT_THAT(ran.out, ::testing::ContainsRegex("\nack +10 +(>=)?30 ")) << row.irq;
    }
}

} // namespace
