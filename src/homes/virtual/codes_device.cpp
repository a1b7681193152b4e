/*
 * Plays a list of timed codes onto the data pins, and joins a new outside device to one already on
 * an adapter. Rows are read and checked first, into a list whose times never go back; the lookup
 * relies on that order to step on from where it last stopped. The closures put on the adapters
 * share one list but keep a hint each, and read the PC's clock on every call.
 */
#include "homes/virtual/codes_device.h"

#include "homes/virtual/virtual_pc.h"
#include "csv/csv_lines.h"
#include "ports/number_text.h"

#include <fstream>
#include <istream>
#include <memory>

namespace pinlamp::virtualpc {

namespace {

constexpr int kFirstDataPin = 2;
constexpr std::size_t kLongestLine = 4096;

} // namespace

// On failure `changes` keeps the rows accepted before the bad one, so only the result tells
// whether the list is whole.
bool readCodeChanges(std::istream &in, std::vector<CodeChange> &changes, std::string &error)
{
    changes.clear();
    csv::RowReader rows(in, kLongestLine);
    std::vector<std::string> cells;
    while (rows.next(cells)) {
        const std::string where = rows.where();
        const std::string &time = cells[0];
        const std::string code = cells.size() > 1 ? cells[1] : "";
        const auto parsedMicros = ports::parseWhole<std::int64_t>(time, ports::Radix::DecimalOrHex);
        if (!parsedMicros) {
            // Text that is no number passes only while the reader's number is 1, and the row's
            // other cells are then not looked at. A first row whose time parses is data.
            if (rows.number() == 1)
                continue; // the header
            error = where + "'" + csv::shown(time) + "' is no time in microseconds";
            return false;
        }
        const std::int64_t micros = *parsedMicros;
        if (cells.size() > 2) {
            error = where + "has " + std::to_string(cells.size()) + " cells, not 2 (time_us,code)";
            return false;
        }
        if (micros < 0) {
            error = where + "the time " + time + " is before the start: times count from 0, "
                            "the virtual PC's start";
            return false;
        }
        // Equal times are let through: of two rows at 500 the later one counts, as codeDrives
        // steps past both.
        if (!changes.empty() && micros < changes.back().micros) {
            error = where + "the time " + time + " goes back, from " +
                    std::to_string(changes.back().micros);
            return false;
        }
        const auto value = ports::parseByte(code);
        if (!value) {
            error = where + ports::noCode(csv::shown(code));
            return false;
        }
        // Tested before the push, so the list may reach the limit exactly and the next good row is
        // refused.
        if (changes.size() == kMostCodeChanges) {
            error = "more than " + std::to_string(kMostCodeChanges) + " changes";
            return false;
        }
        changes.push_back({micros, *value});
    }
    error = rows.error();
    return error.empty();
}

PinDrives codeDrives(const std::vector<CodeChange> &changes,
                     std::chrono::steady_clock::duration elapsed, std::size_t &hint)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    // `hint` counts the changes already due, so changes[hint - 1] is the one in force. If that one
    // lies after `micros`, time went back and the search starts again from the front.
    if (hint > changes.size() || (hint > 0 && changes[hint - 1].micros > micros))
        hint = 0;
    // With changes at 0, 100 and 250 and 120 microseconds elapsed, this stops at 2, and the code
    // is that of the change at 100.
    while (hint < changes.size() && changes[hint].micros <= micros)
        ++hint;
    const std::uint8_t code = hint == 0 ? 0 : changes[hint - 1].code;
    PinDrives drives;
    for (int bit = 0; bit < 8; ++bit) {
        // All eight pins count as driven whatever the code, so a 0 bit pulls its pin low. Code
        // 0x05 puts pins 2 and 4 high.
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
        // Low only where a device drives the pin and not high. If one drives pin 2 high and the
        // other low, it ends low; if only one drives it, that one's level stands.
        const std::uint32_t low = (first.driven & ~first.high) | (second.driven & ~second.high);
        PinDrives both;
        both.driven = first.driven | second.driven;
        both.high = both.driven & ~low;
        return both;
    });
}

CodeChanges loadCodeChanges(const std::string &path, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "codes:" + path + ": the file cannot be opened";
        return nullptr;
    }
    auto changes = std::make_shared<std::vector<CodeChange>>();
    std::string why;
    if (!readCodeChanges(file, *changes, why)) {
        error = "codes:" + path + ": " + why;
        return nullptr;
    }
    return changes;
}

void attachCodesDevice(VirtualPc &pc, CodeChanges changes)
{
    const auto start = pc.now();
    for (Adapter &adapter : pc.adapters()) {
        // Held by pointer, since the closure may not change its own captures, and one for each
        // adapter, as each is looked up at its own times.
        auto hint = std::make_shared<std::size_t>(0);
        addOutsideDevice(adapter, [&pc, start, changes, hint] {
            return codeDrives(*changes, pc.now() - start, *hint);
        });
    }
}

} // namespace pinlamp::virtualpc
