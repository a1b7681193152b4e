/*
 * Finds the parallel ports the kernel lists, claims them through ppdev and gives register access
 * to them. openPorts matches the entries from listedPorts against the caller's map, opens and
 * claims the chosen devices, and passes each claimed descriptor to a PpdevPort, which owns it
 * until its destructor releases it. An open port turns register offsets into ioctls, with call
 * translating negative errno values into Win32 codes. Trouble while opening is collected as text
 * in OpenedPorts::problems; trouble afterwards becomes a single notice per port, which the owner
 * fetches with takeNotice.
 */
#include "platform/linux/ppdev_port.h"


#include "platform/driver_protocol.h"
#include "platform/hex_text.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <optional>
#include <sstream>
#include <utility>

namespace pinlamp::linuxhost {

namespace {

constexpr std::uint8_t kKernelControlBits = 0x0F;
constexpr std::uint8_t kDirectionBit = 0x20;
constexpr std::chrono::seconds kGoneCheckInterval{1};

// ppdev names each of its users "ppdev" and the device's minor number.
bool isPpdevUser(const std::string &holder)
{
    // "ppdev0" and "ppdeva" match. A bare "ppdev" fails on its length, and a joined list such as
    // "ppdev0, lp0" fails on its comma.
    return holder.rfind("ppdev", 0) == 0 && holder.size() > 5 &&
           holder.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

// Expects 0 or a negative errno; a positive value would end in the default case. call clamps its
// results before they get here.
std::uint32_t win32Error(int negativeErrno)
{
    switch (-negativeErrno) {
    case 0: return win32::ERROR_SUCCESS;
    case ENODEV:
    case ENXIO:
    case ENOENT: return win32::ERROR_DEVICE_NOT_CONNECTED;
    case EACCES:
    case EPERM: return win32::ERROR_ACCESS_DENIED;
    case EBUSY: return win32::ERROR_BUSY;
    case EINVAL: return win32::ERROR_INVALID_PARAMETER;
    default: return win32::ERROR_GEN_FAILURE;
    }
}

// Nothing when the file cannot be opened. An empty file gives an empty string, which parseBase
// then rejects.
std::optional<std::string> readText(const std::filesystem::path &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "888\t1912\n": the base, then the high base, in decimal.
std::optional<std::uint16_t> parseBase(const std::string &text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    unsigned value = 0;
    const auto [next, error] = std::from_chars(begin, end, value);
    // The number has to end at a separator or at the end of the text, so "888\t1912" gives 888
    // (0x378) while "888x" gives nothing. The range is tested before the cast, which would
    // otherwise cut a larger value down to a wrong 16-bit base.
    if (error != std::errc() || next == begin || value > 0xFFFF ||
        (next != end && *next != '\t' && *next != ' ' && *next != '\n'))
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "/dev//parport1" and a link to /dev/parport1 name /dev/parport1.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code error;
    const auto resolved = [&](const std::string &path) {
        // Resolves links as far as the path exists. If that fails, the path is only tidied as
        // text, so the comparison still has something to work with.
        const auto canonical = std::filesystem::weakly_canonical(path, error);
        return error ? std::filesystem::path(path).lexically_normal() : canonical;
    };
    return resolved(a) == resolved(b);
}

std::string trim(std::string text)
{
    // Only the end is trimmed. Text that is all white space becomes empty.
    const auto last = text.find_last_not_of(" \t\r\n");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

} // namespace

bool isStandardBase(std::uint16_t base)
{
    return std::find(driver::kAdapterBases.begin(), driver::kAdapterBases.end(), base) !=
           driver::kAdapterBases.end();
}

std::vector<ListedPort> listedPorts(const std::string &proc)
{
    std::vector<ListedPort> found;
    std::error_code error;
    // A folder that cannot be opened, as when no parport driver has made one, gives an empty loop
    // and so an empty list.
    for (const auto &entry : std::filesystem::directory_iterator(proc, error)) {
        const std::string name = entry.path().filename().string();
        int number = 0;
        if (name.rfind("parport", 0) != 0)
            continue;
        // The digits start after the 7 letters of "parport" and must run to the end of the name,
        // so "parport0" is taken and "parport0x" is not.
        const auto [end, parsed] = std::from_chars(name.data() + 7, name.data() + name.size(), number);
        if (parsed != std::errc() || end != name.data() + name.size())
            continue;
        const auto baseText = readText(entry.path() / "base-addr");
        // A port whose base cannot be read stays in the list without one, so that openPorts can
        // report it.
        found.push_back({number, name, baseText ? parseBase(*baseText) : std::nullopt});
    }
    // Directory order is unspecified, and sorting by number rather than by name puts parport2
    // before parport10. openPorts relies on this order when two ports would serve the same base.
    std::sort(found.begin(), found.end(),
              [](const ListedPort &a, const ListedPort &b) { return a.number < b.number; });
    return found;
}

// Takes over a descriptor that is already open and claimed. The kernel object is held by reference
// and must outlive the port, because the destructor still calls it.
PpdevPort::PpdevPort(Kernel &kernel, int fd, std::uint16_t base, std::string label,
                     std::string procDir)
    : m_kernel(kernel), m_fd(fd), m_base(base), m_label(std::move(label)),
      m_procDir(std::move(procDir))
{
    if (m_label.empty())
        m_label = hex(base);
}

std::string PpdevPort::takeNotice()
{
    // Taking the line empties it but leaves m_noticeGiven set, so no second notice follows.
    return std::exchange(m_notice, {});
}

void PpdevPort::notice(std::string line)
{
    // The first reason wins; later failures of the same port are usually its consequences and
    // would only repeat it.
    if (m_noticeGiven)
        return;
    m_noticeGiven = true;
    m_notice = std::move(line);
}

void PpdevPort::checkStillThere(bool becameZero)
{
    // Without a folder in /proc there is nothing to look at, so an empty m_procDir turns the look
    // off.
    if (m_noticeGiven || m_procDir.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    // A register that has just turned 0 skips the wait. Otherwise the interval keeps a program
    // that polls a quiet port from causing a file lookup on every access.
    if (!becameZero && now - m_lastCheck < kGoneCheckInterval)
        return;
    m_lastCheck = now;
    // While we hold the port the kernel keeps its folder listed, emptied:
    // the base address file is what goes.
    std::error_code error;
    // A missing file leaves `error` clear, while a lookup that itself fails sets it. Such a
    // failure proves nothing about the port, so it counts as still there.
    if (std::filesystem::exists(std::filesystem::path(m_procDir) / "base-addr", error) || error)
        return;
    // This is the only place that sets m_gone, and nothing clears it: a port plugged in again
    // needs a new PpdevPort.
    m_gone = true;
    notice(m_label + ": the port went away (the kernel no longer lists it in " + m_procDir +
           "; was the adapter unplugged or its driver unloaded?); its lines read 0 from now "
           "on");
}

PpdevPort::~PpdevPort()
{
    // The release goes through the descriptor, so it has to come before the close.
    m_kernel.ioctl(m_fd, PPRELEASE, nullptr);
    m_kernel.close(m_fd);
}

std::uint32_t PpdevPort::call(unsigned long request, void *argument)
{
    // Kernel::ioctl reports failure as a negative errno; clamping makes any positive result count
    // as success.
    const int result = std::min(0, m_kernel.ioctl(m_fd, request, argument));
    if (result < 0) {
        // This choice affects only the wording of the notice. A failed ioctl does not set m_gone,
        // so later accesses still go to the kernel.
        const bool gone = result == -ENODEV || result == -ENXIO || result == -ENOENT;
        notice(m_label + (gone ? ": the port went away (" : ": the port stopped answering (") +
               std::strerror(-result) + "); its lines read 0 from now on");
    }
    return win32Error(result);
}

std::uint32_t PpdevPort::read(int offset, std::uint8_t &value)
{
    // Answers without an ioctl, since the kernel would report success and 0 for a port that is
    // gone.
    if (m_gone) [[unlikely]] {
        value = 0;
        return win32::ERROR_DEV_NOT_EXIST;
    }
    unsigned char byte = 0;
    std::uint32_t error = win32::ERROR_NOT_SUPPORTED; // no ioctl reaches offsets 3 to 7
    switch (offset) {
    case 0: error = call(PPRDATA, &byte); break;
    case 1: error = call(PPRSTATUS, &byte); break;
    case 2:
        error = call(PPRCONTROL, &byte);
        // Joins the four bits the kernel returns with the ones remembered from the last write.
        // After writing 0x2C the kernel holds 0x0C and m_controlHigh holds 0x20, so the program
        // reads back 0x2C.
        byte = static_cast<unsigned char>((byte & kKernelControlBits) | m_controlHigh);
        break;
    default: break;
    }
    if (error == 0 && offset <= 2) {
        value = byte;
        // Means "was not 0 before" and matters only when the new byte is 0. The initial -1 also
        // counts, so a first read of 0 triggers a look at once.
        const bool becameZero = m_lastRead[static_cast<std::size_t>(offset)] != 0;
        m_lastRead[static_cast<std::size_t>(offset)] = byte;
        if (byte == 0)
            checkStillThere(becameZero);
        // The very read that discovers the loss already reports it, instead of passing its 0 off
        // as a real level.
        if (m_gone)
            return win32::ERROR_DEV_NOT_EXIST;
    }
    return error;
}

std::uint32_t PpdevPort::write(int offset, std::uint8_t value)
{
    // A gone port takes every write without a word: a program that only
    // writes (a pulse, a pattern) learns of it from the look once a second.
    checkStillThere(false);
    if (m_gone)
        return win32::ERROR_DEV_NOT_EXIST;
    unsigned char byte = value;
    switch (offset) {
    case 0: return call(PPWDATA, &byte);
    case 1: return 0; // the status register takes no writes
    case 2: {
        // The low bits go out first. If that fails, neither the direction nor m_controlHigh has
        // changed.
        byte = value & kKernelControlBits;
        if (const std::uint32_t error = call(PPWCONTROL, &byte))
            return error;
        const auto high = static_cast<std::uint8_t>(value & ~kKernelControlBits);
        // The direction ioctl is sent only when bit 5 differs from the remembered one. Going from
        // 0x0C to 0x2C gives 0x20 ^ 0x00 = 0x20 and reverse = 1; writing 0x2C again gives 0 and
        // sends nothing.
        if ((high ^ m_controlHigh) & kDirectionBit) {
            int reverse = (high & kDirectionBit) ? 1 : 0;
            if (const std::uint32_t error = call(PPDATADIR, &reverse)) {
                // Keeps the new bits 4, 6 and 7 but the old direction, which is what the port
                // still has. The next write that asks for the change therefore sees a difference
                // and tries again.
                m_controlHigh = static_cast<std::uint8_t>((high & ~kDirectionBit) |
                                                          (m_controlHigh & kDirectionBit));
                return error;
            }
        }
        m_controlHigh = high;
        return 0;
    }
    default: return win32::ERROR_NOT_SUPPORTED;
    }
}

std::string noPortAdvice(const ParportPaths &paths)
{
    std::error_code error;
    // A lookup error counts as "not loaded" and leads to the advice to load the module.
    if (std::filesystem::exists(std::filesystem::path(paths.modules) / "parport_pc", error))
        return "parport_pc is loaded and found none: the port may be switched off in the BIOS "
               "setup, or a PCI or PCIe card may need another driver (lspci -k shows which)";
    return "load parport_pc (sudo modprobe parport_pc)";
}

std::string portUsers(const std::string &portDir)
{
    const std::filesystem::path devices = std::filesystem::path(portDir) / "devices";
    // A missing or unreadable `active` file is treated like the word "none", which moves on to the
    // registered devices.
    const std::string active = trim(readText(devices / "active").value_or("none"));
    if (!active.empty() && active != "none")
        return active;
    // Each registered device has a folder of its own beside `active`.
    std::vector<std::string> registered;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(devices, error)) {
        // Taking only directories leaves out the `active` file itself.
        if (entry.is_directory(error))
            registered.push_back(entry.path().filename().string());
    }
    // Sorted so that the message does not depend on directory order, for example "lp0, ppdev0".
    std::sort(registered.begin(), registered.end());
    std::string names;
    for (const std::string &name : registered)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

std::string busyReason(const std::string &users, const std::string &device)
{
    if (users.empty())
        return "busy, another driver or program has it; unload lp (sudo modprobe -r lp) or "
               "close the program using it";
    if (isPpdevUser(users))
        return "busy, another program holds it through " + device +
               " (a second copy of this one?); close that program";
    // Here `users` doubles as the module name to unload. Names starting with "lp" are cut to the
    // module's own name, so "lp0" leads to "modprobe -r lp".
    return "busy, held by " + users + "; unload its driver (sudo modprobe -r " +
           (users.rfind("lp", 0) == 0 ? std::string("lp") : users) +
           ") or stop the program using it";
}

// Walks the listed ports once, deciding for each which standard base it serves, then opening and
// claiming it. A port that fails adds a problem line and the walk goes on, so one bad port does
// not keep the others from being used.
OpenedPorts openPorts(Kernel &kernel, const ParportPaths &paths, const PortMap &map,
                      std::optional<std::uint16_t> only)
{
    OpenedPorts result;
    // Records which mapped bases were reached by a listed port, even one that later fails to open.
    // The loop after the walk reports the rest.
    std::map<std::uint16_t, bool> targetFound;
    bool denied = false;
    bool busy = false;
    const auto wanted = [&](std::uint16_t standard) { return !only || *only == standard; };
    for (const ListedPort &candidate : listedPorts(paths.proc)) {
        const std::filesystem::path dir = std::filesystem::path(paths.proc) / candidate.name;
        const std::string device = paths.dev + "/" + candidate.name;
        const auto &base = candidate.base;
        // The standard base this port serves: the one mapped to it, else its own.
        std::optional<std::uint16_t> served;
        for (const auto &[standard, target] : map) {
            // A target given as a device is compared by path and needs no readable base; one given
            // as an address can match only a port whose base is known.
            const bool reached = target.device.empty() ? base && target.base == *base
                                                       : sameFile(target.device, device);
            if (reached && wanted(standard)) {
                served = standard;
                targetFound[standard] = true;
            }
        }
        // Even a port reached by its device path is skipped without a base. With `only`, it is
        // mentioned just when it is the port asked for.
        if (!base) {
            if (!only || served)
                result.problems.push_back(candidate.name + ": its base address cannot be read from " +
                                          (dir / "base-addr").string() + "; skipped");
            continue;
        }
        const std::string label = candidate.name + " (" + hex(*base) + ")";
        // With 0x378 mapped to 0xD010, the port that really sits at 0x378 stops here, because its
        // base now belongs to the other one.
        if (!served && map.count(*base))
            continue; // its standard base reaches another port
        if (!served && isStandardBase(*base))
            served = *base;
        // A port at an unmapped, nonstandard base is reported when all ports are wanted; with
        // `only` it is passed over in silence.
        if (!served || !wanted(*served)) {
            if (!only && !served)
                result.problems.push_back(label + ": a port at " + hex(*base) +
                                          ", which LPT1 and LPT2 do not reach; skipped");
            continue;
        }
        // One port per standard base: the lowest-numbered one wins. Only claimed ports are in the
        // list, so one that could not be opened does not block a later candidate.
        if (std::any_of(result.ports.begin(), result.ports.end(),
                        [&](const auto &port) { return port->base() == *served; }))
            continue;

        // O_CLOEXEC keeps programs started from this one from inheriting the descriptor and
        // holding the port open.
        const int fd = kernel.open(device, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (fd == -EACCES || fd == -EPERM) {
                denied = true;
                result.problems.push_back(label + ": permission denied on " + device +
                                          "; join group lp (sudo adduser $USER lp) and log in again");
            } else {
                result.problems.push_back(label + ": " + device + " cannot be opened (" +
                                          std::strerror(-fd) + "); load ppdev (sudo modprobe ppdev)");
            }
            continue;
        }
        // Registered alone, the claim cannot sleep: no other device may be
        // registered on the port, so nobody else can be holding it.
        int claimed = kernel.ioctl(fd, PPEXCL, nullptr);
        if (claimed == 0)
            claimed = kernel.ioctl(fd, PPCLAIM, nullptr);
        if (claimed < 0) {
            // Closed before portUsers looks, so that this attempt cannot appear among the users it
            // names. Without a claim there is nothing to release.
            kernel.close(fd);
            if (claimed == -ENXIO || claimed == -EBUSY) {
                busy = true;
                result.problems.push_back(label + ": " + busyReason(portUsers(dir.string()), device));
            } else {
                result.problems.push_back(label + ": cannot be claimed (" +
                                          std::strerror(-claimed) + ")");
            }
            continue;
        }
        // This is a warning only: the port is still added, so `problems` can hold lines even when
        // ports were opened. If the modes cannot be read, nothing is said.
        unsigned int modes = 0;
        if (kernel.ioctl(fd, PPGETMODES, &modes) == 0 && !(modes & PARPORT_MODE_TRISTATE))
            result.problems.push_back(label + ": cannot turn its data lines around, so in the "
                                      "inputs mode it reads what it drives itself; set the port "
                                      "to PS/2, EPP or ECP mode in the BIOS");
        // The port gets the base it serves, not its own address. A card at 0xD010 mapped from
        // 0x378 answers base() with 0x378, while its label still shows 0xD010. From here on the
        // PpdevPort owns the descriptor.
        result.ports.push_back(
            std::make_unique<PpdevPort>(kernel, fd, *served, label, dir.string()));
    }
    for (const auto &[standard, target] : map) {
        // Looking up a base that was never reached inserts false, so it counts as not found.
        if (!targetFound[standard] && wanted(standard))
            result.problems.push_back(
                (target.device.empty() ? "no port at " + hex(target.base) : "no port " + target.device) +
                ": the kernel lists none in " + paths.proc + "; check the address, or " +
                noPortAdvice(paths));
    }
    // A mapped base has already been dealt with by the loop above, so this line covers only an
    // unmapped one that no listed port serves.
    if (only && !map.count(*only) && result.ports.empty() && result.problems.empty())
        result.problems.push_back("no port at " + hex(*only) + ": the kernel lists none in " +
                                  paths.proc + "; " + noPortAdvice(paths));
    if (result.ports.empty()) {
        if (result.problems.empty())
            result.problems.push_back("no parallel port at " + hex(driver::kBase3BC) + ", " +
                                      hex(driver::kBase378) + " or " + hex(driver::kBase278) +
                                      "; " + noPortAdvice(paths));
        // The error is set only when no port was opened. Permission outranks busy: one denied port
        // and one busy port give ERROR_ACCESS_DENIED. Other open or claim failures end as
        // ERROR_FILE_NOT_FOUND, with the details in `problems`.
        result.error = denied ? win32::ERROR_ACCESS_DENIED
                     : busy   ? win32::ERROR_BUSY
                              : win32::ERROR_FILE_NOT_FOUND;
    }
    return result;
}

} // namespace pinlamp::linuxhost
