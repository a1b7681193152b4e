// What matching trigger codes costs at the most the expected-codes reader
// takes (1,000,000 codes) against as many received: the time, against
// sorting the two lists' times once in the same run (an n log n yardstick),
// and the peak memory of the process, against the memory that the two lists
// themselves take. Each case runs in a process of its own, so that its peak
// is its own.
//   match_bench [CODES]
#include "cli/engines/trigger_match.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace pinlamp::cli;

struct Case {
    const char *name;
    bool sweep;           // 1 to 255 over and over; otherwise an order of chance
    std::size_t unsent;   // codes nobody sent before the first that was
    std::size_t lost;     // the last codes sent, which never came
    std::size_t dropout;  // codes lost in the middle
};

std::size_t peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const Case &c, std::size_t count)
{
    std::uint32_t chance = 12345;
    const auto next = [&chance](std::uint32_t below) {
        chance = chance * 1664525u + 1013904223u;
        return (chance >> 8) % below;
    };
    std::vector<ExpectedCode> expected;
    expected.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        expected.push_back({static_cast<std::uint8_t>(c.sweep ? 1 + i % 255 : 1 + next(255)),
                            static_cast<std::int64_t>(i) * 5000});
    std::vector<TriggerCode> received;
    received.reserve(count);
    for (std::size_t k = 0; k < c.unsent; ++k) {
        TriggerCode code;
        code.value = static_cast<std::uint8_t>(1 + next(255));
        code.onsetMicros = -static_cast<std::int64_t>(c.unsent - k) * 1000;
        received.push_back(code);
    }
    const std::size_t middle = count / 2;
    for (std::size_t i = 0; i + c.lost < count; ++i) {
        if (i >= middle && i < middle + c.dropout)
            continue;
        TriggerCode code;
        code.value = expected[i].value;
        code.onsetMicros = expected[i].micros + 3000 + static_cast<std::int64_t>(next(200));
        received.push_back(code);
    }
    const std::size_t inputs = peakKiB();
    const std::size_t listBytes =
        expected.size() * sizeof(ExpectedCode) + received.size() * sizeof(TriggerCode);

    std::vector<std::int64_t> times;
    times.reserve(expected.size() + received.size());
    for (const ExpectedCode &each : expected)
        times.push_back(each.micros * 7919 % 1000003);
    for (const TriggerCode &each : received)
        times.push_back(each.onsetMicros * 7919 % 1000003);
    auto start = std::chrono::steady_clock::now();
    std::sort(times.begin(), times.end());
    const double sorting = secondsSince(start);
    times = {};

    start = std::chrono::steady_clock::now();
    const MatchResult match = matchCodes(expected, received);
    const double matching = secondsSince(start);
    const std::size_t peak = peakKiB();
    std::printf("%s: %zu expected, %zu received: %zu matched, %zu missing, %zu extra, %zu wrong\n"
                "  match %.2f s, %.0f times the sort of both lists' times (%.3f s)\n"
                "  peak %zu MiB, %zu MiB above the lists' %zu MiB (%.2f times their size)\n",
                c.name, expected.size(), received.size(), match.matched, match.missing.size(),
                match.extra.size(), match.wrong.size(), matching, matching / sorting, sorting,
                peak / 1024, (peak - inputs) / 1024, listBytes >> 20,
                static_cast<double>(peak - inputs) * 1024 / static_cast<double>(listBytes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (count < 10000) {
        std::fprintf(stderr, "usage: match_bench [CODES >= 10000]\n");
        return 2;
    }
    const Case cases[] = {
        {"all arrived, codes in an order of chance", false, 0, 0, 0},
        {"an offset: 1000 codes nobody sent first, the last 1000 never came", false, 1000, 1000, 0},
        {"a sweep of 1 to 255 over and over, 10000 lost in the middle", true, 0, 0, 10000},
    };
    for (const Case &c : cases) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            run(c, static_cast<std::size_t>(count));
            std::_Exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: the case failed\n", c.name);
            return 1;
        }
    }
    return 0;
}
