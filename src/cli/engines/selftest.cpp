/*
 * Tests a port through a loopback plug by driving patterns on its outputs, recording what its
 * inputs read and judging each wire from the samples together. runSelftest saves data and control,
 * runs the walking vectors, the 256 data values and the direction check, and ends early on a stop
 * request or a lost port. Only a finished run is judged, but the registers are put back however it
 * ended. Levels travel between the steps as words with bit n for pin n, and the pin table maps
 * them to register bits.
 */
#include "cli/engines/selftest.h"

#include "ports/port.h"
#include "pinout/pinout.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

constexpr std::uint8_t kDirectionMask = 1u << pinout::kDirectionBit;

// Drives the outputs and reads the inputs of one loopback run.
class LoopbackDriver {
public:
    // The low four bits are dropped because apply sets them from each vector. The other bits stay
    // as found, except the direction, which is cleared so that the data lines drive.
    LoopbackDriver(ports::Port &port, const SelftestOptions &options, std::uint8_t control)
        : m_port(port), m_options(options),
          m_controlBase(static_cast<std::uint8_t>(control & 0xF0 & ~kDirectionMask))
    {
    }

    bool stopped() const { return m_options.stop && m_options.stop->load(); }

    // Drives every output to its level in `driven` and reads all inputs;
    // the data register as read comes back in `dataRead`.
    bool apply(std::uint32_t driven, Sample &sample, std::uint8_t &dataRead)
    {
        std::uint8_t data = 0;
        std::uint8_t control = m_controlBase;
        for (const int number : outputPins()) {
            const pinout::Pin &line = pinout::pin(number);
            const bool high = ((driven >> number) & 1u) != 0;
            if (line.reg == pinout::Register::Data)
                data = pinout::withPinLevel(line, data, high);
            else
                control = pinout::withPinLevel(line, control, high);
        }
        std::uint8_t status = 0;
        // Both writes come before the status read, so the inputs are seen with the whole vector in
        // place. On a failure the sample is left unfilled and the caller must not keep it.
        if (!m_port.write(ports::Register::Data, data) || !m_port.write(ports::Register::Control, control) ||
            !m_port.read(ports::Register::Status, status) || !m_port.read(ports::Register::Data, dataRead))
            return false;
        sample.driven = driven;
        sample.read = 0;
        // Only status lines get a bit in the word; the bits of other pins stay 0.
        for (const pinout::Pin &line : pinout::kPins) {
            if (line.reg == pinout::Register::Status && pinout::pinLevel(line, status))
                sample.read |= 1u << line.number;
        }
        return true;
    }

    std::uint8_t controlBase() const { return m_controlBase; }

private:
    ports::Port &m_port;
    const SelftestOptions &m_options;
    std::uint8_t m_controlBase; // the bits above the four lines, direction cleared
};

std::uint32_t mask(int pin) { return 1u << pin; }

std::uint32_t allOutputs()
{
    std::uint32_t all = 0;
    for (const int number : outputPins())
        all |= mask(number);
    return all;
}

// Every output alone at each level from rest, then walking ones and zeros.
std::vector<std::uint32_t> walkingVectors()
{
    // With twelve outputs this makes 2 + 24 + 12 + 1 = 39 vectors. Each output is seen high with
    // the others low and low with the others high, which is what lets judgeLoop tell a wired AND
    // from a wired OR.
    const std::uint32_t all = allOutputs();
    std::vector<std::uint32_t> vectors{0, all};
    for (const int number : outputPins()) {
        vectors.push_back(mask(number));
        vectors.push_back(0);
    }
    for (const int number : outputPins())
        vectors.push_back(all & ~mask(number));
    vectors.push_back(all);
    return vectors;
}

// The data lines at `value`, the other outputs high.
std::uint32_t withData(std::uint8_t value)
{
    // Data bit 0 is pin 2, hence the offset. For 0x05, pins 2 and 4 stay high and pins 3 and 5 to
    // 9 go low.
    std::uint32_t driven = allOutputs();
    for (int bit = 0; bit < 8; ++bit) {
        if (!((value >> bit) & 1))
            driven &= ~mask(2 + bit);
    }
    return driven;
}

// Turns the data lines around and reads them with two opposite latch values.
// The four control outputs stay high meanwhile, so that a data line shorted
// to one of them is not mistaken for a line stuck low.
bool checkDirection(ports::Port &port, std::uint8_t controlBase, DirectionCheck &check)
{
    std::uint8_t reversed = controlBase | kDirectionMask;
    for (const int number : outputPins()) {
        const pinout::Pin &line = pinout::pin(number);
        if (line.reg == pinout::Register::Control)
            reversed = pinout::withPinLevel(line, reversed, true);
    }
    std::uint8_t control = 0;
    // A direction bit that reads back clear means the lines cannot be turned. A failed access
    // lands here too, and then the write of controlBase decides whether the port counts as lost.
    if (!port.write(ports::Register::Control, reversed) || !port.read(ports::Register::Control, control) ||
        !(control & kDirectionMask)) {
        check.state = DirectionState::NotSupported;
        return port.write(ports::Register::Control, controlBase);
    }
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    // The two values differ in every bit, so a port that returns its latch rather than the pins
    // shows it on all eight lines. After a failure here the lines stay turned around until the
    // restorer in runSelftest writes control back.
    if (!port.write(ports::Register::Data, 0x55) || !port.read(ports::Register::Data, first) ||
        !port.write(ports::Register::Data, 0xAA) || !port.read(ports::Register::Data, second))
        return false;
    check.pins = first;
    // Keeps the lines low in both reads: 0xFE twice gives 0x01, which is pin 2.
    check.lowBoth = static_cast<std::uint8_t>(~(first | second));
    // The reads 0x55 then 0xAA are the latch itself; any other difference is erratic. Equal reads
    // do not depend on the latch: 0xFF twice is Ok, 0xFE twice is LowLines.
    if (first == 0x55 && second == 0xAA)
        check.state = DirectionState::KeepsDriving;
    else if (first != second)
        check.state = DirectionState::Erratic;
    else
        check.state = first == 0xFF ? DirectionState::Ok : DirectionState::LowLines;
    return port.write(ports::Register::Control, controlBase);
}

} // namespace

const std::vector<int> &outputPins()
{
    // Built from the pin table on the first call and kept for the program's life, so the reference
    // stays valid. Its order sets the order of the walking vectors.
    static const std::vector<int> pins = [] {
        std::vector<int> numbers;
        for (const pinout::Pin &line : pinout::kPins) {
            if (line.direction == pinout::Direction::Output ||
                line.direction == pinout::Direction::Bidirectional)
                numbers.push_back(line.number);
        }
        return numbers;
    }();
    return pins;
}

std::vector<int> DirectionCheck::possiblyStuckLow() const
{
    std::vector<int> numbers;
    if (!readThePins())
        return numbers;
    for (const pinout::Pin &line : pinout::kPins) {
        if (line.reg == pinout::Register::Data && (lowBoth & pinout::bitMask(line)))
            numbers.push_back(line.number);
    }
    return numbers;
}

bool SelftestResult::passed() const
{
    // The outcome has to be checked as well as the loops: a run cut short has none, and all_of is
    // true for an empty list.
    return outcome == SelftestOutcome::Done && restored && latch.ok() && !direction.failed() &&
           std::all_of(loops.begin(), loops.end(),
                       [](const LoopVerdict &loop) { return loop.state == LoopState::Ok; });
}

SelftestResult runSelftest(ports::Port &port, const SelftestOptions &options)
{
    SelftestResult result;
    // Must be made before the driver writes anything, as it saves the levels to put back. If the
    // save fails, nothing has been driven and nothing is written back.
    PortRestorer restorer(port);
    if (!restorer.saved()) {
        result.outcome = SelftestOutcome::PortLost;
        return result;
    }
    LoopbackDriver driver(port, options, restorer.control());
    std::vector<Sample> samples;
    // A lambda, so that its early returns still reach the restore below.
    const auto run = [&]() -> SelftestOutcome {
        std::uint8_t dataRead = 0;
        for (const std::uint32_t driven : walkingVectors()) {
            if (driver.stopped())
                return SelftestOutcome::Interrupted;
            Sample sample;
            if (!driver.apply(driven, sample, dataRead))
                return SelftestOutcome::PortLost;
            samples.push_back(sample);
        }
        // Counts in an int, as an 8-bit counter would wrap from 255 to 0 and never end the loop.
        for (int value = 0; value < 256; ++value) {
            if (driver.stopped())
                return SelftestOutcome::Interrupted;
            const auto written = static_cast<std::uint8_t>(value);
            Sample sample;
            if (!driver.apply(withData(written), sample, dataRead))
                return SelftestOutcome::PortLost;
            samples.push_back(sample);
            if (dataRead != written) {
                // Only the first mismatch keeps its values, while badBits gathers the wrong bits
                // of them all. If 0x01 reads 0x00 and 0x03 reads 0x02, there are two mismatches,
                // firstWritten is 0x01 and badBits is 0x01.
                if (result.latch.mismatches++ == 0) {
                    result.latch.firstWritten = written;
                    result.latch.firstRead = dataRead;
                }
                result.latch.badBits |= static_cast<std::uint8_t>(dataRead ^ written);
            }
        }
        if (driver.stopped())
            return SelftestOutcome::Interrupted;
        if (!checkDirection(port, driver.controlBase(), result.direction))
            return SelftestOutcome::PortLost;
        return SelftestOutcome::Done;
    };
    result.outcome = run();
    // Part of the samples could fit a wrong verdict: after just the first two vectors, all low and
    // all high, a crossed wire would look Ok.
    if (result.outcome == SelftestOutcome::Done) {
        for (const Loop &loop : options.plug)
            result.loops.push_back(judgeLoop(loop, samples, outputPins()));
        result.untested = unreachedPins(options.plug);
    }
    // Called here rather than left to the destructor so that the result can tell whether it
    // worked; the destructor then writes nothing more.
    result.restored = restorer.restore();
    return result;
}

} // namespace pinlamp::cli
