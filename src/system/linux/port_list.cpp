/*
 * Lists the kernel's parallel ports and finds out for each whether this user could open it.
 * listParports takes names and bases from the proc tree, has describeModes translate the modes
 * file, and then makes its checks from the cheapest to a trial open, keeping the first problem
 * found.
 */
#include "system/linux/port_list.h"

#include "ports/hex_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pinlamp::sys {

namespace {

// A file that is missing or empty gives "", which leaves the modes unknown rather than failing the
// list.
std::string readFirstLine(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string describeModes(const std::string &kernelModes)
{
    struct Mode {
        const char *kernel;
        const char *shown;
    };
    constexpr Mode kModes[] = {
        {"PCSPP", "SPP"}, {"TRISTATE", "bidirectional"}, {"EPP", "EPP"}, {"ECP", "ECP"}};
    std::vector<std::string> words;
    std::stringstream in(kernelModes);
    for (std::string word; std::getline(in, word, ',');) {
        // Cuts the line's trailing white space. For a word of nothing but white space the search
        // gives npos, npos + 1 is 0, and the whole word goes.
        word.erase(word.find_last_not_of(" \t\r\n") + 1);
        words.push_back(word);
    }
    std::string shown;
    // The table sets the order, and kernel words outside it are dropped: "ECP,DMA,PCSPP" gives
    // "SPP, ECP". Whole words are compared.
    for (const Mode &mode : kModes) {
        if (std::find(words.begin(), words.end(), mode.kernel) != words.end())
            shown += std::string(shown.empty() ? "" : ", ") + mode.shown;
    }
    return shown;
}

std::vector<PortEntry> listParports(linuxhost::Kernel &kernel, const linuxhost::ParportPaths &paths)
{
    // Looked at, never claimed: a claim hands the port over and the kernel
    // then sets its control lines.
    std::vector<PortEntry> entries;
    for (const linuxhost::ListedPort &proc : linuxhost::listedPorts(paths.proc)) {
        const std::filesystem::path dir = std::filesystem::path(paths.proc) / proc.name;
        PortEntry entry;
        entry.name = paths.dev + "/" + proc.name;
        entry.base = proc.base;
        entry.modes = describeModes(readFirstLine(dir / "modes"));
        if (!entry.base) {
            entry.problem = "its base address cannot be read from " + (dir / "base-addr").string();
        } else if (const std::string users = linuxhost::portUsers(dir.string()); !users.empty()) {
            // Users are asked for before the trial open, so a busy port is reported without its
            // device being opened.
            entry.problem = linuxhost::busyReason(users, entry.name);
        } else if (const int fd = kernel.open(entry.name, O_RDWR | O_CLOEXEC); fd < 0) {
            // A negative result is the negated errno, hence -fd for strerror.
            entry.problem = fd == -EACCES || fd == -EPERM
                                ? "permission denied on " + entry.name +
                                      "; join group lp (sudo adduser $USER lp) and log in again"
                                : entry.name + " cannot be opened (" + std::strerror(-fd) +
                                      "); load ppdev (sudo modprobe ppdev)";
        } else {
            // The open alone proves access; the descriptor is closed at once and the port left
            // free.
            kernel.close(fd);
            entry.usable = true;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pinlamp::sys
