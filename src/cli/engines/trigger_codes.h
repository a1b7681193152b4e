#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pinlamp::cli {

// What is wrong with a code, as an amplifier's trigger input would suffer it.
enum TriggerFlag : unsigned {
    kFlagShort = 1u << 0,   // narrower than the amplifier's sample period
    kFlagNoZero = 1u << 1,  // no 0 between it and the code before
    kFlagRepeat = 1u << 2,  // the value before again, after too short a 0
    kFlagHeld = 1u << 3,    // not back to 0 when the record ended
    kFlagAtStart = 1u << 4, // already there when the record began: its onset is unknown
};

// The flags' names in the order the manual lists them, "short,no-zero".
const char *triggerFlagName(TriggerFlag flag);
std::vector<const char *> triggerFlagNames(unsigned flags);
// A --fail-on list ("short,repeat"); nothing for an unknown name.
std::optional<unsigned> parseTriggerFlags(const std::string &list);

// A non-zero value held for at least the settle time. Times in microseconds
// from the first sample.
struct TriggerCode {
    std::uint8_t value = 0;
    std::int64_t onsetMicros = 0;
    std::int64_t widthMicros = 0; // to the end of the record for a held code
    std::optional<std::int64_t> gapMicros; // from the end of the code before
    // The interval between the two samples that straddle the onset, and
    // the longer of those around its two edges.
    std::int64_t onsetUncertaintyMicros = 0;
    std::int64_t widthUncertaintyMicros = 0;
    unsigned flags = 0;
};

// A value that may have lasted less than the settle time: the bits of a
// code not all changing at once. Its length is known to lie between the
// shortest and the longest; `lengthMicros` is from its first sample to the
// next value's.
struct Transition {
    std::uint8_t value = 0;
    std::int64_t atMicros = 0;
    std::int64_t lengthMicros = 0;
    std::int64_t shortestMicros = 0;
    std::int64_t longestMicros = 0;
};

struct CodeSettings {
    std::int64_t settleMicros = 50;
    std::int64_t minWidthMicros = 1000;
    std::int64_t minGapMicros = 1000;
};

// Turns samples of the data lines into codes, as they arrive. A sample
// equal to the one before costs a comparison and a subtraction, so the
// receiving loop keeps its rate.
class CodeDetector {
public:
    // Transitions beyond this many are counted but not listed: a noisy line
    // must not fill the memory.
    static constexpr std::size_t kListedTransitions = 10000;

    explicit CodeDetector(CodeSettings settings) : m_settings(settings) {}

    // Samples in time order, each read between `before` and `micros`; a
    // change since the sample before happened after `edgeFrom`, that
    // sample's `before`. A sample taken at an instant has all three equal.
    void add(std::int64_t edgeFrom, std::int64_t before, std::int64_t micros, std::uint8_t value)
    {
        if (m_samples != 0 && value == m_run.value) [[likely]] {
            note(edgeFrom, micros);
            m_run.last = micros;
            m_run.lastBefore = before;
            // A run becomes a level once it has lasted, not when it ends: a
            // code that stays on still ends the one before. It has lasted
            // for certain from the end of its first read to the start of
            // its latest.
            if (!m_run.settled && before - m_run.first >= m_settings.settleMicros) [[unlikely]]
                settle(m_run);
            return;
        }
        changed(edgeFrom, before, micros, value);
    }
    // A sample taken at an instant: a change happened after the sample
    // before.
    void add(std::int64_t micros, std::uint8_t value)
    {
        add(m_samples ? m_run.last : micros, micros, micros, value);
    }
    // Ends the record at the last sample: a code still on is held.
    void finish();

    const std::vector<TriggerCode> &codes() const { return m_codes; }
    // The codes whose end was seen: those whose width is final.
    std::size_t endedCodes() const { return m_ended; }
    const std::vector<Transition> &transitions() const { return m_transitions; }
    std::uint64_t transitionCount() const { return m_transitionCount; }
    std::uint64_t samples() const { return m_samples; }
    std::int64_t longestSampleGap() const { return m_longestGap; }
    std::int64_t firstMicros() const { return m_first; }
    std::int64_t lastMicros() const { return m_run.last; }
    std::int64_t settleMicros() const { return m_settings.settleMicros; }

private:
    // Consecutive samples of one value.
    struct Run {
        std::uint8_t value = 0;
        std::int64_t first = 0;      // the end of its first sample
        std::int64_t last = 0;       // the end of its last sample so far
        std::int64_t lastBefore = 0; // the start of that sample
        std::int64_t before = 0;     // the start of the sample before its first
        bool settled = false;        // already taken as a level
    };

    void note(std::int64_t edgeFrom, std::int64_t micros)
    {
        ++m_samples;
        if (micros - edgeFrom > m_longestGap)
            m_longestGap = micros - edgeFrom;
    }
    void changed(std::int64_t edgeFrom, std::int64_t before, std::int64_t micros,
                 std::uint8_t value);
    // The run ends by `next`, the end of the first sample after it, after
    // `nextFrom`, the start of its own last sample.
    void close(const Run &run, std::int64_t next, std::int64_t nextFrom);
    // The run has lasted the settle time: it is the level from its start.
    void settle(Run &run);
    void becomeLevel(const Run &run);
    void endLevel(std::int64_t end, std::int64_t edgeUncertainty, bool held);
    void transition(const Run &run, std::int64_t next);

    CodeSettings m_settings;
    std::vector<TriggerCode> m_codes;
    std::vector<Transition> m_transitions;
    std::uint64_t m_transitionCount = 0;
    std::uint64_t m_samples = 0;
    std::int64_t m_longestGap = 0;
    std::int64_t m_first = 0;
    std::size_t m_ended = 0;
    bool m_finished = false;

    Run m_run;
    // The level that lasted: its value, and where its last run ended.
    bool m_haveLevel = false;
    std::uint8_t m_level = 0;
    std::int64_t m_levelEnd = 0;
    std::int64_t m_levelEndUncertainty = 0;
    // The short runs seen since, each with the sample that ended it: not
    // yet known to be transitions.
    std::vector<std::pair<Run, std::int64_t>> m_pending;
    // The code before the present level, for the flags of the next one.
    std::optional<std::size_t> m_previousCode;
    // The code of the present level, when it is one.
    std::optional<std::size_t> m_currentCode;
};

} // namespace pinlamp::cli
