#include "homes/virtual/codes_device.h"

#include "homes/virtual/virtual_pc.h"

#include <charconv>
#include <fstream>
#include <istream>
#include <memory>

namespace pinlamp::virtualpc {

namespace {

constexpr int kFirstDataPin = 2;
constexpr std::size_t kLongestLine = 4096;

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

template <typename Number>
bool parsed(std::string_view text, Number &value, int base = 10)
{
    if (base == 10 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// One line of at most `limit` characters. A longer one stops the reading
// there and sets `tooLong`, so that a file without line ends (/dev/zero)
// is refused rather than read into memory for ever.
bool boundedLine(std::istream &in, std::string &line, std::size_t limit, bool &tooLong)
{
    line.clear();
    tooLong = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n')
            return true;
        if (line.size() == limit) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

} // namespace

bool readCodeChanges(std::istream &in, std::vector<CodeChange> &changes, std::string &error)
{
    changes.clear();
    std::string line;
    std::size_t number = 0;
    bool tooLong = false;
    while (boundedLine(in, line, kLongestLine, tooLong)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (tooLong) {
            error = where + "longer than " + std::to_string(kLongestLine) + " characters";
            return false;
        }
        const std::string text = trimmed(line);
        if (text.empty())
            continue;
        const auto comma = text.find(',');
        const std::string time = trimmed(std::string_view(text).substr(0, comma));
        const std::string code =
            comma == std::string::npos ? "" : trimmed(std::string_view(text).substr(comma + 1));
        std::int64_t micros = 0;
        int value = 0;
        if (!parsed(time, micros, 10)) {
            if (number == 1 && changes.empty())
                continue; // the header
            error = where + "'" + time.substr(0, 40) + "' is no time in microseconds";
            return false;
        }
        if (micros < 0 || (!changes.empty() && micros < changes.back().micros)) {
            error = where + "the time " + time + " goes back";
            return false;
        }
        if (!parsed(code, value) || value < 0 || value > 255) {
            error = where + "'" + code.substr(0, 40) + "' is no code (0 to 255, or 0x00 to 0xFF)";
            return false;
        }
        if (changes.size() == kMostCodeChanges) {
            error = "more than " + std::to_string(kMostCodeChanges) + " changes";
            return false;
        }
        changes.push_back({micros, static_cast<std::uint8_t>(value)});
    }
    if (in.bad()) {
        error = "it cannot be read";
        return false;
    }
    return true;
}

PinDrives codeDrives(const std::vector<CodeChange> &changes,
                     std::chrono::steady_clock::duration elapsed, std::size_t &hint)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (hint > changes.size() || (hint > 0 && changes[hint - 1].micros > micros))
        hint = 0;
    while (hint < changes.size() && changes[hint].micros <= micros)
        ++hint;
    const std::uint8_t code = hint == 0 ? 0 : changes[hint - 1].code;
    PinDrives drives;
    for (int bit = 0; bit < 8; ++bit) {
        const std::uint32_t pin = 1u << (kFirstDataPin + bit);
        drives.driven |= pin;
        if ((code >> bit) & 1)
            drives.high |= pin;
    }
    return drives;
}

void addOutsideDevice(Adapter &adapter, OutsideDevice device)
{
    OutsideDevice before = adapter.outsideDevice();
    if (!before) {
        adapter.setOutsideDevice(std::move(device));
        return;
    }
    adapter.setOutsideDevice([before = std::move(before), device = std::move(device)] {
        const PinDrives first = before();
        const PinDrives second = device();
        const std::uint32_t low = (first.driven & ~first.high) | (second.driven & ~second.high);
        PinDrives both;
        both.driven = first.driven | second.driven;
        both.high = both.driven & ~low;
        return both;
    });
}

bool attachCodesDevice(VirtualPc &pc, const std::string &path, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "codes:" + path + ": the file cannot be opened";
        return false;
    }
    auto changes = std::make_shared<std::vector<CodeChange>>();
    std::string why;
    if (!readCodeChanges(file, *changes, why)) {
        error = "codes:" + path + ": " + why;
        return false;
    }
    const auto start = pc.now();
    for (Adapter &adapter : pc.adapters()) {
        auto hint = std::make_shared<std::size_t>(0);
        addOutsideDevice(adapter, [&pc, start, changes, hint] {
            return codeDrives(*changes, pc.now() - start, *hint);
        });
    }
    return true;
}

} // namespace pinlamp::virtualpc
