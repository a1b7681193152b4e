/*
 * Feeds invented samples and lists of codes to the code detector, the matcher and the reader of
 * expected codes, and checks what each gives back against numbers that can be worked out by hand.
 * Two helpers build the samples: detect plays levels of given lengths, and arrive plays a list of
 * sent codes, each with its own delay, so that the matcher is tried on what the detector really
 * finds. Samples go in with rising times, and finish comes after the last one, except where a test
 * looks at a detector still running. Times are whole microseconds made up by the tests, so no
 * result depends on a clock or on the speed of the machine.
 */
#include "cli/engines/trigger_codes.h"
#include "cli/engines/trigger_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace pinlamp::cli {
namespace {

// A level on the data lines and how long it lasts, in microseconds.
struct Segment {
    std::uint8_t value;
    std::int64_t micros;
};

// Samples every `step` microseconds over the segments, the last sample at
// the end of the last one.
CodeDetector detect(const std::vector<Segment> &segments, std::int64_t step = 5,
                    CodeSettings settings = {})
{
    CodeDetector detector(settings);
    std::int64_t start = 0;
    for (const Segment &segment : segments) {
        // The end of a segment is left out, as the next segment puts its first sample there. With
        // {0, 100}, {5, 2000}, {0, 100} and a step of 5, the 5 is sampled from 100 to 2095 and the
        // 0 again at 2100, which makes the width exactly 2000. Lengths should be multiples of the
        // step, or the samples bunch up where two segments meet.
        for (std::int64_t t = start; t < start + segment.micros; t += step)
            detector.add(t, segment.value);
        start += segment.micros;
    }
    // This sample repeats the last level at the very end, so a code still on there gets its full
    // length: {0, 100}, {5, 2000} ends with a 5 at 2100, a width of 2000. It reads the last
    // segment, so the list must not be empty.
    detector.add(start, segments.back().value);
    detector.finish();
    return detector;
}

// What one code should come out as, with times in microseconds from the first sample and the flags
// as flagText writes them.
struct Seen {
    int value;
    std::int64_t onset;
    std::int64_t width;
    std::string flags;
};

// Joins the flag names with commas, or gives an empty string when there are none, so a failed case
// shows names instead of bits. The order is that of triggerFlagNames, and an expected text with
// two flags, such as "no-zero,held", must follow it.
std::string flagText(unsigned flags)
{
    std::string text;
    for (const char *name : triggerFlagNames(flags))
        text += (text.empty() ? "" : ",") + std::string(name);
    return text;
}

struct DetectCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold nothing but
    // letters, digits and underscores.
    const char *name;
    std::vector<Segment> segments;
    std::vector<Seen> codes;
    // How many transitions are counted, that is, values that did not last long enough to be codes.
    std::uint64_t transitions;
};

class CodeDetection : public ::testing::TestWithParam<DetectCase> {};

// Sampled more sparsely than the settle time, a value seen in one sample
// may have lasted next to nothing: it is a transition, not a code, and the
// code after it follows a 0.
TEST(CodeDetectionSparse, AValueSeenInOneSampleIsNoCode)
{
    CodeSettings settings;
    // The settle time equals the smallest step below, so even there a single sample must not pass
    // for a value that has settled.
    settings.settleMicros = 50;
    // Each step divides 1200 and 2000, so the samples stay evenly spaced across the segments, and
    // a segment one step long gets a single sample.
    for (const std::int64_t step : {50, 100, 400}) {
        // 3 is seen in exactly one sample, at 1200, before 7.
        const CodeDetector detector =
            detect({{0, 1200}, {3, step}, {7, 2000}, {0, 2000}}, step, settings);
        const std::string where = "a sample every " + std::to_string(step) + " us";
        ASSERT_EQ(detector.codes().size(), 1u) << where;
        EXPECT_EQ(detector.codes()[0].value, 7) << where;
        EXPECT_EQ(detector.codes()[0].flags, 0u) << where;
        ASSERT_EQ(detector.transitionCount(), 1u) << where;
        const Transition &seen = detector.transitions()[0];
        EXPECT_EQ(seen.value, 3) << where;
        // Between nothing and the two samples around it.
        EXPECT_EQ(seen.shortestMicros, 0) << where;
        // At a step of 400, the last 0 is at 800 and the first 7 at 1600, so the 3 seen at 1200
        // can have lasted up to 800 us.
        EXPECT_EQ(seen.longestMicros, 2 * step) << where;
    }
}

TEST_P(CodeDetection, FindsTheCodesTheirWidthsAndFlags)
{
    const DetectCase &c = GetParam();
    const CodeDetector detector = detect(c.segments);
    // This must stop the test when it fails, because the loop below indexes both lists with the
    // same number.
    ASSERT_EQ(detector.codes().size(), c.codes.size());
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
        const TriggerCode &code = detector.codes()[i];
        SCOPED_TRACE("code " + std::to_string(i));
        EXPECT_EQ(code.value, c.codes[i].value);
        EXPECT_EQ(code.onsetMicros, c.codes[i].onset);
        EXPECT_EQ(code.widthMicros, c.codes[i].width);
        EXPECT_EQ(flagText(code.flags), c.codes[i].flags);
    }
    EXPECT_EQ(detector.transitionCount(), c.transitions);
}

// Settle 50 us, minimum width 1 ms, minimum gap 1 ms, a sample every 5 us.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CodeDetection,
    ::testing::Values(
        DetectCase{"clean",
                   {{0, 100}, {5, 2000}, {0, 3000}, {7, 2000}, {0, 100}},
                   {{5, 100, 2000, ""}, {7, 5100, 2000, ""}},
                   0},
        DetectCase{"short", {{0, 100}, {5, 500}, {0, 100}}, {{5, 100, 500, "short"}}, 0},
        DetectCase{"no_zero",
                   {{0, 100}, {5, 2000}, {9, 2000}, {0, 100}},
                   {{5, 100, 2000, ""}, {9, 2100, 2000, "no-zero"}},
                   0},
        DetectCase{"repeat_after_a_short_zero",
                   {{0, 100}, {5, 2000}, {0, 300}, {5, 2000}, {0, 100}},
                   {{5, 100, 2000, ""}, {5, 2400, 2000, "repeat"}},
                   0},
        DetectCase{"same_value_after_a_long_zero",
                   {{0, 100}, {5, 2000}, {0, 1000}, {5, 2000}, {0, 100}},
                   {{5, 100, 2000, ""}, {5, 3100, 2000, ""}},
                   0},
        DetectCase{"held_at_the_end", {{0, 100}, {5, 2000}}, {{5, 100, 2000, "held"}}, 0},
        DetectCase{"on_before_the_record",
                   {{5, 1000}, {0, 2000}, {6, 2000}, {0, 100}},
                   {{5, 0, 1000, "at-start"}, {6, 3000, 2000, ""}},
                   0},
        DetectCase{"bit_skew_is_a_transition",
                   {{0, 100}, {1, 2000}, {3, 10}, {2, 2000}, {0, 100}},
                   {{1, 100, 2000, ""}, {2, 2110, 2000, "no-zero"}},
                   1},
        DetectCase{"skew_on_the_way_up_and_down",
                   {{0, 100}, {4, 5}, {6, 2000}, {2, 10}, {0, 2000}},
                   {{6, 105, 2000, ""}},
                   2},
        DetectCase{"a_zero_too_short_to_settle_joins_the_code",
                   {{0, 100}, {5, 2000}, {0, 10}, {5, 2000}, {0, 100}},
                   {{5, 100, 4010, ""}},
                   1},
        // Seen from 100 to 150: it lasted 50 us at the least.
        DetectCase{"held_for_the_settle_time_is_a_code",
                   {{0, 100}, {5, 55}, {0, 2000}},
                   {{5, 100, 55, "short"}},
                   0},
        // Seen from 100 to 145: as short as 45 us, whatever the next sample.
        DetectCase{"a_sample_less_is_a_transition", {{0, 100}, {5, 50}, {0, 2000}}, {}, 1},
        DetectCase{"everything_at_once",
                   {{0, 100}, {3, 400}, {0, 200}, {3, 2000}, {8, 2000}, {1, 5}, {9, 3000}},
                   {{3, 100, 400, "short"},
                    {3, 700, 2000, "repeat"},
                    {8, 2700, 2000, "no-zero"},
                    {9, 4705, 3000, "no-zero,held"}},
                   1}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(CodeDetector, ListsEachTransitionWithItsValueAndLength)
{
    // The 3 is sampled at 2100 and 2105 and the 2 first at 2110. The length runs from the first
    // sample of the value to the first sample of the next one, so it is 10 and not the 5 between
    // its own two samples.
    const CodeDetector detector = detect({{0, 100}, {1, 2000}, {3, 10}, {2, 2000}, {0, 100}});
    ASSERT_EQ(detector.transitions().size(), 1u);
    EXPECT_EQ(detector.transitions()[0].value, 3);
    EXPECT_EQ(detector.transitions()[0].atMicros, 2100);
    EXPECT_EQ(detector.transitions()[0].lengthMicros, 10);
}

TEST(CodeDetector, UncertaintyIsTheSampleIntervalAroundEachEdge)
{
    // Every 10 us, but 300 us pass without a sample across the onset and
    // 40 us across the end.
    CodeDetector detector({});
    std::int64_t t = 0;
    for (; t <= 1000; t += 10)
        detector.add(t, 0);
    t = 1300;
    for (; t < 3300; t += 10)
        detector.add(t, 9);
    // The 9 is last seen here and the 0 first seen 40 us later, so the end lies somewhere between
    // 3330 and 3370.
    detector.add(3330, 9);
    detector.add(3370, 0);
    detector.add(5000, 0);
    detector.finish();
    ASSERT_EQ(detector.codes().size(), 1u);
    const TriggerCode &code = detector.codes()[0];
    EXPECT_EQ(code.onsetMicros, 1300);
    // The last 0 before the code is at 1000 and the first 9 at 1300. The onset is given as the
    // later of the two, and the uncertainty is the 300 us between them.
    EXPECT_EQ(code.onsetUncertaintyMicros, 300);
    // From the first 9 at 1300 to the first 0 at 3370.
    EXPECT_EQ(code.widthMicros, 2070);
    // The larger of the two edges' uncertainties, 300 and 40, not their sum.
    EXPECT_EQ(code.widthUncertaintyMicros, 300);
    // The longest wait is in the zeros after the code, from 3370 to 5000. It counts for the record
    // as a whole and leaves the code's own uncertainties alone.
    EXPECT_EQ(detector.longestSampleGap(), 1630);
    // A lone code has no neighbour to measure a gap to.
    EXPECT_EQ(detector.codes()[0].gapMicros, std::nullopt);
}

TEST(CodeDetector, EndedCodesCountOnlyThoseWhoseEndWasSeen)
{
    CodeDetector detector({});
    // 4 is on from 100 to 1200 and 6 from 1500 on, still there at the last sample, 2995.
    for (std::int64_t t = 0; t < 3000; t += 5)
        detector.add(t, t >= 100 && t < 1200 ? 4 : t >= 1500 ? 6 : 0);
    EXPECT_EQ(detector.endedCodes(), 1u);
    detector.finish();
    // finish closes the record, but that is not the same as seeing the 6 go, so the count stays at
    // 1 while the list holds both codes.
    EXPECT_EQ(detector.endedCodes(), 1u);
    EXPECT_EQ(detector.codes().size(), 2u);
}

TEST(CodeDetector, ACodeThatStaysOnEndsTheOneBeforeOnceItHasSettled)
{
    // 5, then 9 with no 0 between, and 9 never goes: 5 has ended all the same.
    CodeDetector detector({});
    // finish is not called here, as this is about what a detector says while samples are still
    // coming. The 5 runs from 100 to the first 9 at 2100, hence the width of 2000.
    for (std::int64_t t = 0; t < 100000; t += 5)
        detector.add(t, t < 100 ? 0 : t < 2100 ? 5 : 9);
    EXPECT_EQ(detector.endedCodes(), 1u);
    ASSERT_EQ(detector.codes().size(), 2u);
    EXPECT_EQ(detector.codes()[0].widthMicros, 2000);
    // The 9 is already listed while it is still on, and without finish it carries no held flag.
    EXPECT_EQ(detector.codes()[1].flags, unsigned{kFlagNoZero});
}

TEST(TriggerFlags, ParseAListAndRefuseAnUnknownName)
{
    EXPECT_EQ(parseTriggerFlags("short,repeat"), kFlagShort | kFlagRepeat);
    EXPECT_EQ(parseTriggerFlags("held"), unsigned{kFlagHeld});
    // One unknown name refuses the whole list; the known name before it is not returned on its
    // own.
    EXPECT_EQ(parseTriggerFlags("short,loud"), std::nullopt);
    EXPECT_EQ(parseTriggerFlags(""), std::nullopt);
}

// Codes as they arrive: each expected code's time plus a delay, as samples
// every `step` microseconds; codes 5 ms wide.
std::vector<TriggerCode> arrive(const std::vector<ExpectedCode> &sent,
                                const std::vector<double> &delays, std::int64_t step)
{
    CodeDetector detector({});
    std::int64_t t = 0;
    detector.add(t, 0);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // There must be a delay for each sent code. The first sample that shows the code is the
        // first one at or after this onset, so the detector sees it up to a step late, and tests
        // on these codes must allow for that.
        const auto onset = static_cast<std::int64_t>(std::llround(static_cast<double>(sent[i].micros) + delays[i]));
        for (t += step; t < onset; t += step)
            detector.add(t, 0);
        for (; t < onset + 5000; t += step)
            detector.add(t, sent[i].value);
    }
    // Ten milliseconds of 0 after the last code let its end be seen before finish, so it does not
    // come out as held.
    for (std::int64_t end = t + 10000; t < end; t += step)
        detector.add(t, 0);
    detector.finish();
    return detector.codes();
}

std::vector<ExpectedCode> sweep(std::size_t count, std::int64_t every)
{
    std::vector<ExpectedCode> codes;
    // Values run from 1 to 255 and start over, never giving 0, which would mean no code. The first
    // code comes at 10 ms, which leaves zeros ahead of it.
    for (std::size_t i = 0; i < count; ++i)
        codes.push_back({static_cast<std::uint8_t>(1 + i % 255), 10000 + static_cast<std::int64_t>(i) * every});
    return codes;
}

TEST(CodeMatch, FindsAKnownOffsetAndItsJitterWithinTheSamplingUncertainty)
{
    const std::vector<ExpectedCode> sent = sweep(200, 25000);
    // 3.4 ms late, give or take 0.2 ms, as many early as late.
    std::vector<double> delays;
    // Odd places are late and even ones early, by 0 to 200 us in steps of 20: place 10 gets 3200
    // and place 21 gets 3600. The two sides balance, so the offset stays at 3400.
    for (std::size_t i = 0; i < sent.size(); ++i)
        delays.push_back(3400 + (i % 2 ? 1 : -1) * 20.0 * static_cast<double>(i % 11));
    const std::int64_t step = 4;
    const MatchResult match = matchCodes(sent, arrive(sent, delays, step));
    EXPECT_TRUE(match.clean());
    EXPECT_EQ(match.matched, 200u);
    ASSERT_TRUE(match.offsetMicros);
    EXPECT_NEAR(*match.offsetMicros, 3400, step);
    EXPECT_NEAR(match.jitterMax, 200, step);
    EXPECT_LE(match.jitterP50, match.jitterP99);
    EXPECT_LE(match.jitterP99, match.jitterMax);
    // The deviations are spread evenly from 0 to 200, so their middle is near 100. A median near 0
    // would mean that the jitter had been lost.
    EXPECT_GT(match.jitterP50, 50);
}

TEST(CodeMatch, FindsTheDriftOfTheTwoClocksOverAMinute)
{
    for (const double ppm : {0.0, 35.0, -50.0}) {
        SCOPED_TRACE(ppm);
        const std::vector<ExpectedCode> sent = sweep(600, 100000); // 60 s
        std::vector<double> delays;
        // The last code is sent at 59.91 s, where 35 ppm adds about 2.1 ms to the delay. The term
        // with i * 7 scatters the codes by 0 to 180 us and repeats every 13 codes, so it adds next
        // to no slope of its own. Drift left in the jitter would go far beyond the 200 us allowed
        // below.
        for (std::size_t i = 0; i < sent.size(); ++i)
            delays.push_back(2000 + static_cast<double>(sent[i].micros) * ppm * 1e-6 +
                             static_cast<double>((i * 7) % 13) * 15.0);
        const MatchResult match = matchCodes(sent, arrive(sent, delays, 20));
        ASSERT_TRUE(match.driftPpm);
        EXPECT_NEAR(*match.driftPpm, ppm, 20);
        // The drift is no jitter: the line of the clocks takes it.
        EXPECT_LT(match.jitterMax, 200);
    }
}

TEST(CodeMatch, TimeTellsWhichOfEqualCodesIsTheExtraOrMissingOne)
{
    // Builds received codes that are alike in everything but their onset, so nothing but time can
    // tell them apart.
    const auto codes = [](std::vector<std::int64_t> onsets) {
        std::vector<TriggerCode> received;
        for (const std::int64_t onset : onsets) {
            TriggerCode code;
            code.value = 7;
            code.onsetMicros = onset;
            received.push_back(code);
        }
        return received;
    };
    const std::vector<ExpectedCode> sent{{7, 0}, {7, 10000}, {7, 20000}, {7, 30000}};
    // A 7 that came between the first two, 0.5 ms late all along.
    const MatchResult extra = matchCodes(sent, codes({500, 5000, 10500, 20500, 30500}));
    ASSERT_EQ(extra.extra.size(), 1u);
    // Places count from 1. The 7 at 5000 is 5 ms from the nearest sent codes, while the other four
    // each lie 500 us after theirs.
    EXPECT_EQ(extra.extra[0].place, 2u);
    EXPECT_NEAR(*extra.offsetMicros, 500, 1);
    EXPECT_NEAR(extra.jitterMax, 0, 1);
    // The second 7 never came.
    const MatchResult missing = matchCodes(sent, codes({500, 20500, 30500}));
    ASSERT_EQ(missing.missing.size(), 1u);
    // The 7 at 20500 fits the third sent code, at 20000, which leaves the second, at 10000,
    // without a partner.
    EXPECT_EQ(missing.missing[0].place, 2u);
}

struct MatchCase {
    const char *name;
    std::vector<int> sent;
    std::vector<int> received;
    // Places count from 1 in these three lists. A wrong code stands where another was sent, and is
    // counted neither as missing nor as extra.
    std::vector<std::size_t> missing; // places in the sent list
    std::vector<std::size_t> extra;   // places in the received list
    std::vector<std::size_t> wrong;   // places in the sent list
};

class CodeAlignment : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CodeAlignment, SaysWhatIsMissingExtraOrWrongAndWhere)
{
    const MatchCase &c = GetParam();
    std::vector<ExpectedCode> sent;
    std::vector<TriggerCode> received;
    for (std::size_t i = 0; i < c.sent.size(); ++i)
        sent.push_back({static_cast<std::uint8_t>(c.sent[i]), static_cast<std::int64_t>(i) * 10000});
    for (std::size_t i = 0; i < c.received.size(); ++i) {
        TriggerCode code;
        code.value = static_cast<std::uint8_t>(c.received[i]);
        // Times follow the place in the received list, so after a missing code the rest come 10 ms
        // early against their sent times. In "one_missing" the 4 arrives at 20500 though it was
        // sent at 30000, and it must still be matched by its value.
        code.onsetMicros = static_cast<std::int64_t>(i) * 10000 + 500;
        received.push_back(code);
    }
    const MatchResult match = matchCodes(sent, received);
    std::vector<std::size_t> missing, extra, wrong;
    for (const auto &each : match.missing)
        missing.push_back(each.place);
    for (const auto &each : match.extra)
        extra.push_back(each.place);
    for (const auto &each : match.wrong)
        wrong.push_back(each.place);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(extra, c.extra);
    EXPECT_EQ(wrong, c.wrong);
}

// In "mixed", the 9 stands for the 2, the 4 is missing, and one of two 6s is extra. The sent 6 is
// due at 50000, and the received ones come at 40500 and 50500, so the sixth is the match and the
// fifth the extra.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CodeAlignment,
    ::testing::Values(
        MatchCase{"all_there", {1, 2, 3, 4}, {1, 2, 3, 4}, {}, {}, {}},
        MatchCase{"one_missing", {1, 2, 3, 4, 5}, {1, 2, 4, 5}, {3}, {}, {}},
        MatchCase{"first_missing", {1, 2, 3}, {2, 3}, {1}, {}, {}},
        MatchCase{"one_extra", {1, 2, 3}, {1, 2, 200, 3}, {}, {3}, {}},
        MatchCase{"one_wrong", {1, 2, 3, 4}, {1, 2, 7, 4}, {}, {}, {3}},
        MatchCase{"nothing_arrived", {1, 2}, {}, {1, 2}, {}, {}},
        MatchCase{"nothing_sent", {}, {9}, {}, {1}, {}},
        MatchCase{"mixed", {1, 2, 3, 4, 5, 6}, {1, 9, 3, 5, 6, 6}, {4}, {5}, {2}}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(ExpectedCodes, ReadTheColumnsByNameInAnyUnit)
{
    // The columns stand in another order, beside one that is not needed, with a quoted name and
    // CRLF line ends. The row with code 0 gives no expected code, and the empty line at the end is
    // passed over, so three rows leave two codes.
    std::istringstream csv("trial,time_ms,\"code\"\r\n1,1.5,5\r\n2,2.25,0\r\n3,3,0x0A\r\n\r\n");
    std::vector<ExpectedCode> codes;
    std::string error;
    ASSERT_TRUE(readExpectedCodes(csv, codes, error)) << error;
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].value, 5);
    EXPECT_EQ(codes[0].micros, 1500);
    EXPECT_EQ(codes[1].value, 10);
    EXPECT_EQ(codes[1].micros, 3000);
}

TEST(ExpectedCodes, AQuotedCellHoldsCommasAndQuotes)
{
    struct Row {
        const char *text;
        std::vector<std::pair<int, std::int64_t>> codes;
    };
    // The first row would still read as a code if it were split at every comma: 9 at 5000 instead
    // of 1 at 20000. The third has doubled quotes inside a cell, and the last has spaces outside
    // the quotes and an empty quoted cell.
    const Row rows[] = {
        {"note,code,time_us\n\"a, 9, 5000, b\",1,20000\n", {{1, 20000}}},
        {"note,code,time_us\n\"stim, left\",5,100\n\"stim, right\",6,200\n", {{5, 100}, {6, 200}}},
        {"note,code,time_us\n\"say \"\"go\"\", then\",7,300\n", {{7, 300}}},
        {" \"code\" , \"time_ms\" ,note\n \"0x0A\" , \"1.5\" ,\"\"\n", {{10, 1500}}},
    };
    for (const Row &row : rows) {
        std::istringstream csv(row.text);
        std::vector<ExpectedCode> codes;
        std::string error;
        ASSERT_TRUE(readExpectedCodes(csv, codes, error)) << row.text << ": " << error;
        std::vector<std::pair<int, std::int64_t>> read;
        for (const ExpectedCode &code : codes)
            read.emplace_back(code.value, code.micros);
        EXPECT_EQ(read, row.codes) << row.text;
    }
}

TEST(ExpectedCodes, RefuseBadFilesWithTheLineAndTheReason)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "it is empty"},
        {"code,when\n1,2\n", "line 1: the header names no column"},
        {"code,time_us\n1,2\n300,4\n", "line 3: '300' is no code"},
        {"code,time_us\n1,2\n5\n", "line 3: has 1 cells"},
        {"code,time_s\n1,soon\n", "line 2: 'soon' is no time"},
        {"code,time_s\n1,1e300\n", "line 2: '1e300' is no time"},
        {"code,time_us\n" + std::string(70000, '1') + ",2\n", "line 2: longer than"},
        {"note,code,time_us\n\"open,1,2\n", "line 2: the quote at character 1 is not closed"},
        {"code,time_us\n\"5\"x,2\n", "line 2: text follows the quoted cell"},
        // Text from the file cannot steer the terminal that shows the error.
        {"code,time_us\n\x1B[2J,5\n", "line 2: '\\x1B[2J' is no code"},
        {"code,time_us\n5,\x1B]0;title\x07\n", "line 2: '\\x1B]0;title\\x07' is no time"},
        {"code,time_us\n\xC2\x9B" "2J,5\n", "line 2: '\\xC2\\x9B2J' is no code"},
        {"code,time_us\n\xFF\xFE\x7F,5\n", "line 2: '\\xFF\\xFE\\x7F' is no code"},
        {"code,time_us\nd\xC3\xA9j\xC3\xA0,5\n", "line 2: 'd\xC3\xA9j\xC3\xA0' is no code"},
    };
    for (const auto &[text, reason] : cases) {
        std::istringstream csv(text);
        std::vector<ExpectedCode> codes;
        std::string error;
        EXPECT_FALSE(readExpectedCodes(csv, codes, error)) << text.substr(0, 40);
        // Compares the start of the message alone, so the wording after the reason is free to
        // change.
        EXPECT_EQ(error.rfind(reason, 0), 0u) << error;
        // The cast matters where char is signed: the bytes of an accented letter would be negative
        // there and fail the comparison with 0x20.
        for (const char c : error)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << error;
    }
}

// A stream that never ends and has no line end, as /dev/zero reads; it
// counts what was taken from it.
class Endless : public std::streambuf {
public:
    std::size_t taken = 0;

protected:
    // Called when the buffer is used up. It offers the same 4096 zeros again and never reports an
    // end, so a reader has to stop by itself. taken grows by whole buffers, and so may count
    // somewhat more than was read.
    int_type underflow() override
    {
        setg(m_buffer, m_buffer, m_buffer + sizeof m_buffer);
        taken += sizeof m_buffer;
        return traits_type::to_int_type(m_buffer[0]);
    }

private:
    char m_buffer[4096] = {};
};

TEST(ExpectedCodes, AFileWithoutLineEndsIsRefusedAfterItsLongestLine)
{
    Endless zeros;
    std::istream in(&zeros);
    std::vector<ExpectedCode> codes;
    std::string error;
    EXPECT_FALSE(readExpectedCodes(in, codes, error));
    EXPECT_EQ(error.rfind("line 1: longer than", 0), 0u) << error;
    // The reader must give up while the line is still growing. The bound of 1 MiB, 256 buffers,
    // leaves room for its longest line and for reading ahead.
    EXPECT_LT(zeros.taken, 1u << 20);
}

} // namespace
} // namespace pinlamp::cli
