/*
 * Lists the Linux parallel ports with their base, their modes and whether they can be used.
 * listParports() first opens the ports at standard bases, then walks the ports listed under
 * paths.proc and judges them by trial: a standard base is looked up in that first result, another
 * base gets an opening of its own. A port whose base cannot be read or that cannot be opened still
 * gets an entry, with the reason in its problem field.
 */
#include "cli/port_list.h"

#include "cli/port_choice.h"
#include "platform/hex_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pinlamp::cli {

namespace {

std::string readFirstLine(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string line;
    // A file that is missing or empty leaves the line empty, which describeModes() turns into no
    // modes.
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
        // For a word of blanks alone find_last_not_of() gives npos, and npos + 1 wraps to 0, so
        // the whole word is erased.
        word.erase(word.find_last_not_of(" \t\r\n") + 1);
        words.push_back(word);
    }
    std::string shown;
    // The table sets the order, not the kernel, and words it lacks are dropped:
    // "TRISTATE,PCSPP,COMPAT" gives "SPP, bidirectional".
    for (const Mode &mode : kModes) {
        if (std::find(words.begin(), words.end(), mode.kernel) != words.end())
            shown += std::string(shown.empty() ? "" : ", ") + mode.shown;
    }
    return shown;
}

std::vector<PortEntry> listParports(linuxhost::Kernel &kernel, const linuxhost::ParportPaths &paths)
{
    // Opening claims each free port at a standard base and says what keeps
    // the others; the ports are let go again when `opened` ends.
    const linuxhost::OpenedPorts opened = linuxhost::openPorts(kernel, paths);
    std::vector<PortEntry> entries;
    for (const linuxhost::ListedPort &proc : linuxhost::listedPorts(paths.proc)) {
        const std::filesystem::path dir = std::filesystem::path(paths.proc) / proc.name;
        PortEntry entry;
        entry.name = paths.dev + "/" + proc.name;
        entry.base = proc.base;
        entry.modes = describeModes(readFirstLine(dir / "modes"));
        if (!entry.base) {
            entry.problem = "its base address cannot be read from " + (dir / "base-addr").string();
        } else if (!linuxhost::isStandardBase(*entry.base)) {
            // Tried as `--port` reaches it: in LPT1's place.
            const linuxhost::OpenedPorts alone =
                linuxhost::openPorts(kernel, paths, {{0x378, {*entry.base, {}}}});
            entry.usable = !alone.ports.empty();
            // The name and base together tie a line to this port; the " (" after the name keeps
            // parport1 from matching a line about parport10.
            const std::string label = proc.name + " (" + hex(*entry.base) + "): ";
            for (const std::string &line : alone.problems) {
                if (line.rfind(label, 0) == 0)
                    entry.problem = line.substr(label.size());
            }
            if (!entry.usable && entry.problem.empty())
                entry.problem = "another port at " + hex(*entry.base) + " is used in its place";
        } else if (std::any_of(opened.ports.begin(), opened.ports.end(),
                               [&](const auto &port) { return port->base() == *entry.base; })) {
            entry.usable = true;
        } else {
            const std::string label = proc.name + " (" + hex(*entry.base) + "): ";
            for (const std::string &line : opened.problems) {
                if (line.rfind(label, 0) == 0)
                    entry.problem = line.substr(label.size());
            }
            if (entry.problem.empty())
                entry.problem = "another port at " + hex(*entry.base) + " is used in its place";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pinlamp::cli
