#include "cli/port/port_list.h"

#include "cli/port/port_choice.h"
#include "cli/port/session.h"
#include "platform/hex_text.h"

namespace pinlamp::cli {

std::vector<PortEntry> listDriverPorts(Session &session)
{
    struct Slot {
        const char *name;
        std::uint16_t base;
        std::uint8_t selector;
    };
    constexpr Slot kSlots[] = {{"LPT1", 0x378, LPT_378}, {"LPT2", 0x278, LPT_278},
                               {"LPT3", 0x3BC, LPT_3BC}};

    TLptPortConnection &connection = session.anyConnection();
    const std::string problem = session.connectionProblem();
    std::vector<PortEntry> entries;
    for (const Slot &slot : kSlots) {
        PortEntry entry;
        entry.name = slot.name;
        entry.base = slot.base;
        if (!problem.empty()) {
            entry.problem = "no port access (see above)";
        } else if (adapterAnswers(connection, slot.selector)) {
            entry.usable = true;
        } else {
            entry.problem = "no adapter answers at " + hex(slot.base);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pinlamp::cli
