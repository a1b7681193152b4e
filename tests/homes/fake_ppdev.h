#pragma once

// One fake of the ppdev driver for every test of the tool and the Linux home
// that reaches a port through linuxhost::Kernel.
#include "homes/linux/kernel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <poll.h>

namespace pinlamp::fakeppdev {

// What parport_pc and ppdev do, as measured on Debian 12's kernel driving
// QEMU's emulated port (scripts/test-kernel.sh boots it).
struct FakePort {
    int openError = 0;
    int claimError = 0;
    // The card is gone (unbound, unplugged): the kernel swaps the port's
    // operations for ones that do nothing, so every call on a device
    // already claimed still succeeds and every read gives 0.
    bool vanished = false;
    bool claimed = false;
    // Devices registered on the port (lp registers on every port it finds;
    // each ppdev user on its first claim), and whether one asked for it alone.
    int registrations = 0;
    bool exclusive = false;
    bool reverse = false;
    // PCSPP, TRISTATE and SAFEININT, which /proc's modes file leaves out.
    unsigned int modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_SAFEININT;
    // The probe at load time leaves 0x04 in the data latch; the status
    // lines of an idle port with nothing plugged in read 0xD8.
    unsigned char data = 0x04, pins = 0xFF, status = 0xD8, control = 0;
    // Interrupts that ppdev has counted and not yet handed over.
    int interrupts = 0;
    // Requests on the claimed port that fail, with their errno: a port
    // that stops answering, or whose device goes (ENODEV).
    std::map<unsigned long, int> failing;
};

class FakeKernel : public linuxhost::Kernel {
public:
    std::map<std::string, FakePort> ports; // by device path
    std::vector<std::string> calls;
    std::vector<std::string> claimedPaths; // each claim that took the port, in order

    int open(const std::string &path, int) override
    {
        const auto found = ports.find(path);
        if (found == ports.end() || found->second.vanished)
            return -ENOENT; // the node goes with the port
        if (found->second.openError)
            return -found->second.openError;
        m_open[m_next] = OpenFile{&found->second, path};
        return m_next++;
    }
    int close(int fd) override
    {
        calls.push_back("close");
        const auto found = m_open.find(fd);
        if (found == m_open.end())
            return -EBADF;
        if (found->second.registered) {
            FakePort &port = *found->second.port;
            --port.registrations;
            port.exclusive = port.exclusive && !found->second.exclusive;
            if (found->second.claimed)
                port.claimed = false;
        }
        m_open.erase(found);
        return 0;
    }
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        OpenFile &file = m_open.at(fd);
        FakePort &port = *file.port;
        auto *byte = static_cast<unsigned char *>(argument);
        calls.push_back(name(request, argument));
        if (request == PPEXCL) {
            if (file.registered)
                return -EINVAL;
            file.exclusive = true;
            return 0;
        }
        if (request == PPCLAIM) {
            if (file.claimed)
                return 0;
            if (!file.registered) {
                // Registration: refused at once when the port is taken alone,
                // or when it is wanted alone and others are registered.
                if (port.vanished || port.exclusive || (file.exclusive && port.registrations > 0))
                    return -ENXIO;
                ++port.registrations;
                port.exclusive = file.exclusive;
                file.registered = true;
            }
            if (port.claimed) {
                // The real kernel sleeps here, holding ppdev's one lock.
                calls.push_back("PPCLAIM sleeps");
                return -EINTR;
            }
            if (port.claimError)
                return -port.claimError;
            file.claimed = true;
            claimedPaths.push_back(file.path);
            // The first claim through a device opened afresh sets the
            // control lines to 0x0C and the data lines to outputs; a claim
            // after a release puts back what the release left.
            port.claimed = true;
            port.control = file.released ? file.savedControl : 0x0C;
            port.reverse = file.released && file.savedReverse;
            return 0;
        }
        if (request == PPGETMODES) { // answered before a claim too
            if (port.vanished)
                return -ENODEV;
            *static_cast<unsigned int *>(argument) = port.modes;
            return 0;
        }
        if (!port.claimed)
            return -EINVAL;
        if (const auto failure = port.failing.find(request); failure != port.failing.end())
            return -failure->second;
        if (port.vanished) {
            if (request == PPRDATA || request == PPRSTATUS || request == PPRCONTROL)
                *byte = 0;
            if (request == PPRELEASE)
                port.claimed = false;
            return 0;
        }
        switch (request) {
        case PPRELEASE:
            port.claimed = false;
            file.claimed = false;
            file.released = true;
            file.savedControl = port.control;
            file.savedReverse = port.reverse;
            return 0;
        case PPRDATA: *byte = port.reverse ? port.pins : port.data; return 0;
        case PPWDATA: port.data = *byte; return 0;
        case PPRSTATUS: *byte = port.status; return 0;
        case PPRCONTROL: *byte = port.control & 0x0F; return 0;
        case PPWCONTROL:
            // parport_pc turns the data lines around on bit 5, and a write
            // without it does not turn them back.
            if (*byte & 0x20)
                port.reverse = true;
            port.control = *byte & 0x0F;
            return 0;
        case PPDATADIR: port.reverse = *static_cast<int *>(argument) != 0; return 0;
        case PPCLRIRQ:
            *static_cast<int *>(argument) = port.interrupts;
            port.interrupts = 0;
            return 0;
        default: return -ENOTTY;
        }
    }

    // Ready at once when an interrupt is pending; waiting is not played.
    int poll(int fd, short events, int) override
    {
        calls.push_back("poll");
        const FakePort &port = *m_open.at(fd).port;
        return port.interrupts > 0 ? (events & POLLIN) : 0;
    }

private:
    static std::string name(unsigned long request, void *argument)
    {
        const auto byte = [&] { return std::to_string(*static_cast<unsigned char *>(argument)); };
        switch (request) {
        case PPEXCL: return "PPEXCL";
        case PPCLAIM: return "PPCLAIM";
        case PPRELEASE: return "PPRELEASE";
        case PPRDATA: return "PPRDATA";
        case PPWDATA: return "PPWDATA " + byte();
        case PPRSTATUS: return "PPRSTATUS";
        case PPRCONTROL: return "PPRCONTROL";
        case PPWCONTROL: return "PPWCONTROL " + byte();
        case PPDATADIR: return "PPDATADIR " + std::to_string(*static_cast<int *>(argument));
        case PPGETMODES: return "PPGETMODES";
        case PPCLRIRQ: return "PPCLRIRQ";
        default: return "other";
        }
    }
    struct OpenFile {
        FakePort *port;
        std::string path;
        bool exclusive = false;
        bool registered = false;
        bool claimed = false;
        bool released = false;
        unsigned char savedControl = 0;
        bool savedReverse = false;
    };
    std::map<int, OpenFile> m_open;
    int m_next = 3;
};

// A temporary /proc and /dev of parports, with the fake kernel behind them.
class FakeParports : public ::testing::Test {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/pinlamp-proc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        paths.proc = (m_root / "parport").string();
        paths.dev = (m_root / "dev").string();
        paths.modules = (m_root / "module").string();
        // The kernel keeps its settings for every port beside the ports.
        std::filesystem::create_directories(std::filesystem::path(paths.proc) / "default");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string device(int number) const { return paths.dev + "/parport" + std::to_string(number); }
    std::filesystem::path procDir(int number) const
    {
        return std::filesystem::path(paths.proc) / ("parport" + std::to_string(number));
    }

    // A parport as /proc describes it, and its device unless `withDevice`
    // is false. A holder named in `active` has registered on the port and
    // claimed it.
    void addParport(int number, const std::string &baseAddr, const std::string &modes,
                    const std::string &active, bool withDevice, int openError = 0)
    {
        const auto dir = procDir(number);
        std::filesystem::create_directories(dir / "devices");
        std::ofstream(dir / "base-addr") << baseAddr;
        std::ofstream(dir / "modes") << modes;
        std::ofstream(dir / "devices" / "active") << active;
        FakePort fake;
        fake.openError = openError;
        if (active != "none\n") {
            fake.registrations = 1;
            fake.claimed = true;
        }
        if (withDevice)
            kernel.ports[device(number)] = fake;
    }

    std::filesystem::path m_root;
    linuxhost::ParportPaths paths;
    FakeKernel kernel;
};

} // namespace pinlamp::fakeppdev
