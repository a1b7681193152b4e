#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace pinlamp::cli {

// A code that was meant to be sent, at its time on the sender's clock.
struct ExpectedCode {
    std::uint8_t value = 0;
    std::int64_t micros = 0;
};

// The most rows an expected file may hold: more than any experiment sends,
// few enough that a huge file is refused before it fills the memory.
inline constexpr std::size_t kMostExpectedCodes = 1000000;

// Reads a CSV with a header row naming `code` and one of `time_us`,
// `time_ms` or `time_s`; other columns are ignored, and so are rows whose
// code is 0 (the resets between codes). A cell in quotes may hold commas.
// False with a one-line reason ("line 7: 'x' is no code") otherwise, in
// which text from the file has its control bytes escaped.
bool readExpectedCodes(std::istream &in, std::vector<ExpectedCode> &codes, std::string &error);

} // namespace pinlamp::cli
