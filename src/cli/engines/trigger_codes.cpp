#include "cli/engines/trigger_codes.h"

#include <algorithm>
#include <sstream>

namespace pinlamp::cli {

namespace {

struct FlagName {
    TriggerFlag flag;
    const char *name;
};

constexpr FlagName kFlagNames[] = {{kFlagShort, "short"},
                                   {kFlagNoZero, "no-zero"},
                                   {kFlagRepeat, "repeat"},
                                   {kFlagHeld, "held"},
                                   {kFlagAtStart, "at-start"}};

} // namespace

const char *triggerFlagName(TriggerFlag flag)
{
    for (const FlagName &each : kFlagNames) {
        if (each.flag == flag)
            return each.name;
    }
    return "";
}

std::vector<const char *> triggerFlagNames(unsigned flags)
{
    std::vector<const char *> names;
    for (const FlagName &each : kFlagNames) {
        if (flags & each.flag)
            names.push_back(each.name);
    }
    return names;
}

std::optional<unsigned> parseTriggerFlags(const std::string &list)
{
    unsigned flags = 0;
    std::istringstream words(list);
    std::string word;
    bool any = false;
    while (std::getline(words, word, ',')) {
        const auto found = std::find_if(std::begin(kFlagNames), std::end(kFlagNames),
                                        [&](const FlagName &each) { return word == each.name; });
        if (found == std::end(kFlagNames))
            return std::nullopt;
        flags |= found->flag;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return flags;
}

void CodeDetector::changed(std::int64_t edgeFrom, std::int64_t before, std::int64_t micros,
                           std::uint8_t value)
{
    if (m_samples == 0) {
        m_samples = 1;
        m_first = micros;
        m_run = {value, micros, micros, before, before, false};
        return;
    }
    note(edgeFrom, micros);
    const Run ended = m_run;
    m_run = {value, micros, micros, before, edgeFrom, false};
    close(ended, micros, edgeFrom);
}

void CodeDetector::transition(const Run &run, std::int64_t next)
{
    ++m_transitionCount;
    if (m_transitions.size() < kListedTransitions)
        m_transitions.push_back({run.value, run.first - m_first, next - run.first,
                                 std::max<std::int64_t>(0, run.lastBefore - run.first),
                                 next - run.before});
}

void CodeDetector::endLevel(std::int64_t end, std::int64_t edgeUncertainty, bool held)
{
    if (!m_currentCode)
        return;
    TriggerCode &code = m_codes[*m_currentCode];
    code.widthMicros = end - m_first - code.onsetMicros;
    code.widthUncertaintyMicros = std::max(code.onsetUncertaintyMicros, edgeUncertainty);
    if (held)
        code.flags |= kFlagHeld;
    else
        ++m_ended;
    // The width of a code that began before the record or outlasted it is
    // only a least one: it says nothing of a pulse too short.
    if (!(code.flags & (kFlagHeld | kFlagAtStart)) && code.widthMicros < m_settings.minWidthMicros)
        code.flags |= kFlagShort;
    m_previousCode = m_currentCode;
    m_currentCode.reset();
}

void CodeDetector::settle(Run &run)
{
    run.settled = true;
    becomeLevel(run);
}

void CodeDetector::becomeLevel(const Run &run)
{
    if (!m_haveLevel) {
        // The record begins with whatever the lines hold, however briefly.
        m_haveLevel = true;
        m_level = run.value;
        if (run.value != 0) {
            TriggerCode code;
            code.value = run.value;
            code.flags = kFlagAtStart;
            m_codes.push_back(code);
            m_currentCode = m_codes.size() - 1;
        }
        return;
    }
    // A level that lasted: the short runs before it were the bits on their
    // way, whether it is a new level or the old one back.
    for (const auto &[pending, end] : m_pending)
        transition(pending, end);
    m_pending.clear();
    if (run.value == m_level)
        return;
    const std::uint8_t before = m_level;
    endLevel(m_levelEnd, m_levelEndUncertainty, false);
    m_level = run.value;
    if (run.value == 0)
        return;
    TriggerCode code;
    code.value = run.value;
    code.onsetMicros = run.first - m_first;
    code.onsetUncertaintyMicros = run.first - run.before;
    if (m_previousCode) {
        const TriggerCode &previous = m_codes[*m_previousCode];
        const std::int64_t previousEnd = previous.onsetMicros + previous.widthMicros;
        code.gapMicros = code.onsetMicros - previousEnd;
        if (before != 0)
            code.flags |= kFlagNoZero;
        else if (previous.value == code.value && *code.gapMicros < m_settings.minGapMicros)
            code.flags |= kFlagRepeat;
    }
    m_codes.push_back(code);
    m_currentCode = m_codes.size() - 1;
}

void CodeDetector::close(const Run &run, std::int64_t next, std::int64_t nextFrom)
{
    if (!run.settled) {
        // A level only when even the shortest it may have lasted is the
        // settle time: a run seen in one sample may have lasted next to
        // nothing, however far apart its neighbours are.
        if (m_haveLevel && run.lastBefore - run.first < m_settings.settleMicros) {
            m_pending.emplace_back(run, next);
            return;
        }
        becomeLevel(run);
    }
    m_levelEnd = next;
    m_levelEndUncertainty = next - nextFrom;
}

void CodeDetector::finish()
{
    if (m_finished || m_samples == 0)
        return;
    m_finished = true;
    if (m_haveLevel && m_run.value == m_level) {
        // The level goes on to the end, however short its last run.
        for (const auto &[pending, end] : m_pending)
            transition(pending, end);
        m_pending.clear();
        m_levelEnd = m_run.last;
        m_levelEndUncertainty = 0;
    } else {
        close(m_run, m_run.last, m_run.last);
    }
    // Short runs at the very end never settled: bits on their way, or a
    // level cut off by the end of the record.
    for (const auto &[pending, end] : m_pending)
        transition(pending, end);
    m_pending.clear();
    endLevel(m_levelEnd, m_levelEndUncertainty, m_level != 0);
}

} // namespace pinlamp::cli
