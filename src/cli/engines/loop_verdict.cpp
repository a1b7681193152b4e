/*
 * Names the fault on each loopback wire from the levels driven and read over a whole run.
 * judgeLoop first tries the simple relations between an input and its own output, and only when
 * none of them holds for every sample does it search the driven outputs for a wired AND or OR that
 * explains the input. The verdict it fills is then worded by verdictText for people and by
 * verdictKey for scripts.
 */
#include "cli/engines/loop_verdict.h"

#include "pinout/pinout.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

bool level(std::uint32_t levels, int pin) { return ((levels >> pin) & 1u) != 0; }

template <typename Predicate>
bool always(const std::vector<Sample> &samples, Predicate predicate)
{
    // True for an empty list, so a verdict means something only when there are samples.
    return std::all_of(samples.begin(), samples.end(), predicate);
}

// The outputs that force the input to `dominant` whenever they are at it,
// if the input is exactly their wired combination; empty otherwise.
std::vector<int> combination(int input, const std::vector<Sample> &samples,
                             const std::vector<int> &outputs, bool dominant)
{
    std::vector<int> members;
    // An output stays in when the input was at the dominant level each time that output was. With
    // low dominant, one sample with pin 2 low and the input high rules pin 2 out.
    for (const int output : outputs) {
        if (always(samples, [&](const Sample &s) {
                return level(s.driven, output) != dominant || level(s.read, input) == dominant;
            }))
            members.push_back(output);
    }
    // The filter above proves only one direction. This also requires the input to leave the
    // dominant level when no member holds it there, so a line that goes low for some other cause
    // is not taken for a short.
    const bool fits = !members.empty() && always(samples, [&](const Sample &s) {
        const bool anyDominant = std::any_of(members.begin(), members.end(), [&](int member) {
            return level(s.driven, member) == dominant;
        });
        return level(s.read, input) == (anyDominant ? dominant : !dominant);
    });
    return fits ? members : std::vector<int>{};
}

std::string pinName(int number)
{
    return "pin " + std::to_string(number) + " (" + pinout::pin(number).signal + ")";
}

} // namespace

LoopVerdict judgeLoop(const Loop &loop, const std::vector<Sample> &samples,
                      const std::vector<int> &outputs)
{
    LoopVerdict verdict{loop, LoopState::Erratic, {}, false};
    const int in = loop.input;
    const int out = loop.output;
    // The order matters: constant inputs are told apart before the inverted test. The output must
    // have been at both levels in the samples, or a stuck input could match it and pass as Ok.
    if (always(samples, [&](const Sample &s) { return level(s.read, in) == level(s.driven, out); }))
        verdict.state = LoopState::Ok;
    else if (always(samples, [&](const Sample &s) { return !level(s.read, in); }))
        verdict.state = LoopState::StuckLow;
    else if (always(samples, [&](const Sample &s) { return level(s.read, in); }))
        verdict.state = LoopState::Open;
    else if (always(samples,
                    [&](const Sample &s) { return level(s.read, in) != level(s.driven, out); }))
        verdict.state = LoopState::Inverted;
    if (verdict.state != LoopState::Erratic)
        return verdict;

    // Low dominant (wired AND) is tried first. An input that follows just one foreign line fits
    // both ways, so it is settled here with wiredOr false.
    for (const bool dominant : {false, true}) {
        std::vector<int> members = combination(in, samples, outputs, dominant);
        if (members.empty())
            continue;
        // The input's own output among the members means a short, its absence a crossed wire. It
        // is taken out of the list, which still names a line: had it been the only member, the
        // input would have equalled it and been Ok.
        const auto own = std::find(members.begin(), members.end(), out);
        verdict.state = own != members.end() ? LoopState::Shorted : LoopState::Crossed;
        if (own != members.end())
            members.erase(own);
        verdict.others = std::move(members);
        verdict.wiredOr = dominant;
        return verdict;
    }
    return verdict;
}

std::string verdictText(const LoopVerdict &verdict)
{
    std::string others;
    for (const int other : verdict.others)
        others += (others.empty() ? "" : verdict.wiredOr ? " or " : " and ") + pinName(other);
    switch (verdict.state) {
    case LoopState::Ok: return "OK";
    case LoopState::Open: return "open (or stuck at 1)";
    case LoopState::StuckLow: return "stuck at 0";
    case LoopState::Inverted: return "inverted";
    case LoopState::Shorted: return "shorted to " + others;
    case LoopState::Crossed:
        return "follows " + others + ", not pin " + std::to_string(verdict.loop.output);
    case LoopState::Erratic: return "does not follow pin " + std::to_string(verdict.loop.output);
    }
    return {};
}

const char *verdictKey(LoopState state)
{
    switch (state) {
    case LoopState::Ok: return "ok";
    case LoopState::Open: return "open";
    case LoopState::StuckLow: return "stuck-0";
    case LoopState::Inverted: return "inverted";
    case LoopState::Shorted: return "shorted";
    case LoopState::Crossed: return "crossed";
    case LoopState::Erratic: return "erratic";
    }
    // Reached only by a value outside the enum; a new state needs a case in both switches.
    return "";
}

} // namespace pinlamp::cli
