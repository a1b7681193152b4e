/*
 * Checks when a parallel port's data lines may be taken as inputs. A simulated port answers
 * register reads from its own latches and logs each write, and one table-driven test runs
 * makeDataInputs on a fresh port for each combination of ECR and turnaround. The verdict is
 * compared first, then the write log, whose order shows whether the port was left untouched or was
 * turned to inputs and given its latch back.
 */
#include "cli/engines/data_inputs.h"

#include <gtest/gtest.h>

#include <vector>

namespace pinlamp::cli {
namespace {

// A port with an extended control register in a given mode, whose data
// lines turn around with control bit 5 or not at all; the lines float high
// as inputs.
class EcrPort : public ports::Port {
public:
    EcrPort(bool hasEcr, std::uint8_t ecr, bool turnsAround)
        : Port(ports::PortId::lpt(1), "LPT1 (0x378)"), m_hasEcr(hasEcr), m_ecr(ecr),
          m_turnsAround(turnsAround)
    {
    }
    bool read(ports::Register reg, std::uint8_t &value) override
    {
        switch (reg) {
        case ports::Register::Data:
            // With control at 0x24, bit 5 is set: a port that turns around reads 0xFF whatever was
            // latched, the other reads its latch back.
            value = m_turnsAround && (m_control & 0x20) ? 0xFF : m_data;
            return true;
        case ports::Register::Control: value = m_control; return true;
        case ports::Register::Ecr: value = m_ecr; return true;
        case ports::Register::Status: value = 0x7F; return true;
        }
        return false;
    }
    bool write(ports::Register reg, std::uint8_t value) override
    {
        writes.push_back({reg, value});
        // The latch takes the value even while the lines are inputs, so it shows again once bit 5
        // is cleared.
        if (reg == ports::Register::Data)
            m_data = value;
        if (reg == ports::Register::Control)
            m_control = value;
        return true;
    }
    bool hasEcr() const override { return m_hasEcr; }

    std::vector<std::pair<ports::Register, std::uint8_t>> writes;

private:
    bool m_hasEcr;
    std::uint8_t m_ecr;
    bool m_turnsAround;
    std::uint8_t m_data = 0x3C;
    std::uint8_t m_control = 0x04;
};

TEST(DataInputs, OnlyAPortThatTurnsItsDataLinesAroundIsTakenAsInputs)
{
    struct Case {
        bool hasEcr;
        std::uint8_t ecr;
        bool turnsAround;
        DataInputsVerdict verdict;
    };
    // The mode is the top three bits of the ECR: 0x35 >> 5 is 1 and 0x95 >> 5 is 4, the two modes
    // not refused here.
    const Case cases[] = {
        {false, 0, true, DataInputsVerdict::Inputs},
        {false, 0, false, DataInputsVerdict::LatchReadBack},
        {true, 0x15, true, DataInputsVerdict::EcrMode},  // standard (SPP)
        {true, 0x35, true, DataInputsVerdict::Inputs},   // PS/2
        {true, 0x55, true, DataInputsVerdict::EcrMode},  // FIFO
        {true, 0x75, true, DataInputsVerdict::EcrMode},  // ECP
        {true, 0x95, true, DataInputsVerdict::Inputs},   // EPP
        {true, 0xF5, true, DataInputsVerdict::EcrMode},  // configuration
        {true, 0x35, false, DataInputsVerdict::LatchReadBack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ecr));
        EcrPort port(c.hasEcr, c.ecr, c.turnsAround);
        // The latch values passed must match the port's initial m_data and m_control.
        const DataInputs inputs = makeDataInputs(port, 0x3C, 0x04);
        EXPECT_EQ(inputs.verdict, c.verdict);
        if (c.verdict == DataInputsVerdict::EcrMode) {
            // Refused before anything is written.
            EXPECT_TRUE(port.writes.empty());
            EXPECT_STRNE(inputs.modeName, "");
        } else {
            // Fatal, since front() and back() on an empty vector are undefined.
            ASSERT_FALSE(port.writes.empty());
            // Inputs first, so the probes drive nothing; the latch as found last.
            EXPECT_EQ(port.writes.front(), std::make_pair(ports::Register::Control, std::uint8_t{0x24}));
            EXPECT_EQ(port.writes.back(), std::make_pair(ports::Register::Data, std::uint8_t{0x3C}));
        }
    }
}

} // namespace
} // namespace pinlamp::cli
