#include "programs/window_options.h"

#include "ports/hex_text.h"

#include <string_view>

namespace pinlamp::programs {

namespace {

constexpr std::string_view kVirtual = "--virtual";

// "--name=VALUE": the value; nothing when the word is not that option.
std::optional<std::string> valueAfterEquals(std::string_view word, std::string_view name)
{
    if (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=')
        return std::string(word.substr(name.size() + 1));
    return std::nullopt;
}

} // namespace

Parsed parseWindowOptions(const std::vector<std::string> &words, WindowOptions &options,
                          std::string &error, const char *extraHelp)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word == "--help" || word == "-h" || (extraHelp && word == extraHelp))
            return Parsed::Help;
        if (word == "--version")
            return Parsed::Version;
        if (word == kVirtual) {
            options.system = {true, {}};
            continue;
        }
        if (auto scenario = valueAfterEquals(word, kVirtual)) {
            options.system = {true, *scenario};
            continue;
        }
        bool taken = false;
        for (int number = 1; number <= 2 && !taken; ++number) {
            const std::string option = "--lpt" + std::to_string(number);
            std::optional<std::string> text = valueAfterEquals(word, option);
            if (!text && word == option)
                text = i + 1 < words.size() ? words[++i] : "";
            if (!text)
                continue;
            std::string reason;
            const auto id = ports::parsePortId(*text, reason);
            if (!id) {
                error = option + ": " + reason;
                return Parsed::Error;
            }
            (number == 1 ? options.lpt1 : options.lpt2) = *id;
            taken = true;
        }
        if (!taken) {
            error = "unknown option '" + word + "'";
            return Parsed::Error;
        }
    }
    return Parsed::Run;
}

std::string windowOptionsHelp()
{
    const bool devices = ports::systemNaming() == ports::Naming::WithDevices;
    return std::string("  --virtual[=SCENARIO]  run on a simulated PC instead of the real ports;\n"
                       "                        SCENARIO is one of these (default demo):\n") +
           sys::scenarioHelp() +
           "  --lpt1 PORT, --lpt2 PORT\n"
           "                        the port that the menu's LPT1 or LPT2 entry reaches:\n"
           "                        a base address such as 0xD010" +
           (devices ? " or a device such as\n"
                      "                        /dev/parport2"
                    : "") +
           "; the menu keeps its captions,\n"
           "                        and a line on standard error names the port reached\n" +
           (devices ? "" : "                        (another base through the port-I/O library only)\n");
}

std::vector<std::string> portMapNotes(const WindowOptions &options)
{
    std::vector<std::string> notes;
    const ports::PortId *given[] = {&options.lpt1, &options.lpt2};
    for (int number = 1; number <= 2; ++number) {
        const ports::PortId &id = *given[number - 1];
        const ports::PortId own = ports::PortId::lpt(number);
        if (id == own)
            continue;
        notes.push_back(std::string(own.standard()->name) + " reaches " +
                        (id.kind() == ports::PortId::Kind::Device ? id.devicePath()
                                                                  : "the port at " + hex(id.base())) +
                        " instead of the port at " + hex(own.base()));
    }
    return notes;
}

} // namespace pinlamp::programs
