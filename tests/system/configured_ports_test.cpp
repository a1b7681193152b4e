// The ports Windows' configuration manager knows, as pinlamp-cli list shows
// them: resources turned into the base to give --port. Wine knows no port,
// so the resources come from a table here.
#include "system/windows/port_list.h"
#include "homes/windows/configured_ports.h"
#include "system/system.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace pinlamp;
using windowshost::ConfiguredPort;
using windowshost::IoRange;

namespace {

TEST(ConfiguredPorts, TheFirstRangeThatHoldsThreeRegistersIsTheBase)
{
    struct Case {
        std::vector<IoRange> ranges;
        std::optional<std::uint16_t> base;
    };
    const Case cases[] = {
        {{{0x378, 0x37F}, {0x778, 0x77F}}, 0x378},       // a motherboard port with its ECP range
        {{{0xD010, 0xD017}, {0xD000, 0xD003}}, 0xD010},  // a PCIe card: its first range, not the lower
        {{{0xE000, 0xE001}, {0xD010, 0xD017}}, 0xD010},  // two ports are too few for the registers
        {{{0x10000, 0x10007}, {0xC000, 0xC007}}, 0xC000}, // beyond the 16-bit I/O space
        {{{0xFFFE, 0xFFFF}}, std::nullopt},
        {{{0x0, 0x7}}, std::nullopt},                    // no port sits at 0
        {{{0x37F, 0x378}}, std::nullopt},                // a reversed range
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(windowshost::portBase(c.ranges), c.base)
            << (c.ranges.empty() ? 0 : c.ranges.front().first);
    }
}

TEST(ConfiguredPorts, EachPortIsOneLineWithItsBaseForPort)
{
    const std::vector<ConfiguredPort> ports = {
        {"LPT1", "ECP Printer Port (LPT1)", {{0x378, 0x37F}, {0x778, 0x77F}}},
        {"LPT3", "PCIe Parallel Port (LPT3)", {{0xD010, 0xD017}, {0xD000, 0xD003}}},
        {"LPT4", "", {}},
    };
    EXPECT_EQ(sys::configuredPortLines(ports),
              (std::vector<std::string>{
                  "Windows lists LPT1 at 0x378 (ECP Printer Port (LPT1); I/O 0x378-0x37F, "
                  "0x778-0x77F): --port 0x378",
                  "Windows lists LPT3 at 0xD010 (PCIe Parallel Port (LPT3); I/O 0xD010-0xD017, "
                  "0xD000-0xD003): --port 0xD010",
                  "Windows lists LPT4 with no I/O range a port can use"}));
}

TEST(ConfiguredPorts, NoPortIsSaidWithWhereToLook)
{
    const auto lines = sys::configuredPortLines({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Windows lists no parallel port"), std::string::npos);
    EXPECT_NE(lines[0].find("Ports (COM & LPT)"), std::string::npos);
}

// What `list` says after its table is what Windows' configuration lists,
// read from the system itself: with no port (as under Wine) the line that
// says where to look, else a line a port.
TEST(ConfiguredPorts, TheSystemSaysWhatTheConfigurationLists)
{
    std::string error;
    const auto system = sys::openSystem({}, error);
    ASSERT_TRUE(system) << error;
    const std::vector<ConfiguredPort> listed = windowshost::configuredPorts();
    for (const ConfiguredPort &port : listed)
        EXPECT_EQ(port.name.compare(0, 3, "LPT"), 0) << port.name;
    const std::vector<std::string> notes = system->portNotes();
    EXPECT_EQ(notes, sys::configuredPortLines(listed));
    EXPECT_EQ(notes.size(), std::max<std::size_t>(listed.size(), 1));
}

} // namespace
