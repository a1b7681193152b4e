/*
 * Finds a parallel port in the kernel's listing, opens and claims its ppdev device, and serves
 * register accesses as ioctls on the descriptor. openPort() does the finding and claiming, then
 * gives the descriptor to a PpdevPort, which releases it when destroyed. Single accesses and
 * batches meet in readRegister() and writeRegister(), whose requests go through call(), so a
 * failed one leaves a notice and a failure. Once checkStillThere() has set m_gone it stays set,
 * and later accesses fail without reaching the kernel.
 */
#include "homes/linux/ppdev_port.h"


#include "ports/hex_text.h"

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
#include <poll.h>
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
    // "ppdev0" passes; a bare "ppdev" does not, nor does a list such as "ppdev0, lp0", because the
    // comma is no hex digit.
    return holder.rfind("ppdev", 0) == 0 && holder.size() > 5 &&
           holder.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

// errno in the port's failures, with the system's words for it.
ports::Failure errnoFailure(int error, std::string line = {})
{
    return {"errno", error, std::strerror(error), std::move(line)};
}

// Gives nothing when the file cannot be opened, which callers keep apart from an empty file.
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
    // The value is parsed as unsigned so that 65536 is refused here instead of wrapping to 0 in
    // the cast. "888\t1912\n" stops at the tab with 888, which is 0x378; "888x" is refused.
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
        // Follows links as far as the path exists. Where that fails the path is only tidied as
        // text, so a link no longer matches its target.
        const auto canonical = std::filesystem::weakly_canonical(path, error);
        return error ? std::filesystem::path(path).lexically_normal() : canonical;
    };
    return resolved(a) == resolved(b);
}

std::string trim(std::string text)
{
    // Only the end is trimmed. Text of nothing but white space has no last character to keep and
    // becomes empty.
    const auto last = text.find_last_not_of(" \t\r\n");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

} // namespace

// A directory that cannot be opened gives an empty list, the same as a kernel without ports.
std::vector<ListedPort> listedPorts(const std::string &proc)
{
    std::vector<ListedPort> found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(proc, error)) {
        const std::string name = entry.path().filename().string();
        int number = 0;
        if (name.rfind("parport", 0) != 0)
            continue;
        const auto [end, parsed] = std::from_chars(name.data() + 7, name.data() + name.size(), number);
        // The digits must run to the end of the name, so "parport0" counts and "parport0x" is
        // passed over.
        if (parsed != std::errc() || end != name.data() + name.size())
            continue;
        const auto baseText = readText(entry.path() / "base-addr");
        // A port with an unreadable base stays in the list, so that openPort() can still match it
        // by device path and say what is wrong.
        found.push_back({number, name, baseText ? parseBase(*baseText) : std::nullopt});
    }
    // By number, parport2 comes before parport10; by name it would come after.
    std::sort(found.begin(), found.end(),
              [](const ListedPort &a, const ListedPort &b) { return a.number < b.number; });
    return found;
}

// Takes over a descriptor that is already claimed. The kernel object is held by reference and must
// outlive the port, since the destructor still calls it.
PpdevPort::PpdevPort(Kernel &kernel, int fd, ports::PortId id, std::string kernelName,
                     std::string procDir)
    : Port(std::move(id), {}), m_kernel(kernel), m_fd(fd), m_kernelName(std::move(kernelName)),
      m_procDir(std::move(procDir))
{
    // `id` has been moved into the base class by now, so the fallback name comes from label().
    if (m_kernelName.empty())
        m_kernelName = label();
}

std::string PpdevPort::takeNotice()
{
    // Empties the notice but leaves m_noticeGiven set, so a notice is handed out once and no other
    // follows it.
    return std::exchange(m_notice, {});
}

void PpdevPort::notice(std::string line)
{
    // Only the first notice of the port's life is kept; later failures usually repeat the same
    // cause.
    if (m_noticeGiven)
        return;
    m_noticeGiven = true;
    m_notice = std::move(line);
}

void PpdevPort::checkStillThere(bool becameZero)
{
    // After any notice the listing is not consulted again, and without a /proc folder there is
    // nothing to consult.
    if (m_noticeGiven || m_procDir.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    // A register that has just turned 0 skips the interval, so a port that vanishes is noticed at
    // that read. Other calls look at the file system at most once a second, which keeps fast loops
    // fast.
    if (!becameZero && now - m_lastCheck < kGoneCheckInterval)
        return;
    m_lastCheck = now;
    // While we hold the port the kernel keeps its folder listed, emptied:
    // the base address file is what goes.
    std::error_code error;
    // Only a clear answer that the file is absent marks the port gone. A lookup that fails in
    // another way sets `error` and counts as still there.
    if (std::filesystem::exists(std::filesystem::path(m_procDir) / "base-addr", error) || error)
        return;
    m_gone = true;
    notice(m_kernelName + ": the port went away (the kernel no longer lists it in " + m_procDir +
           "; was the adapter unplugged or its driver unloaded?); its lines read 0 from now "
           "on");
}

bool PpdevPort::failGone()
{
    return fail(errnoFailure(ENODEV, m_kernelName + ": the port went away"));
}

PpdevPort::~PpdevPort()
{
    // The claim is given back before the descriptor closes. Results are ignored because a
    // destructor has nobody to report them to.
    m_kernel.ioctl(m_fd, PPRELEASE, nullptr);
    m_kernel.close(m_fd);
}

bool PpdevPort::call(unsigned long request, void *argument)
{
    // Kernel returns -errno, so 0 and positive results are both success and the negative value
    // carries the reason on to callFailed().
    const int result = m_kernel.ioctl(m_fd, request, argument);
    if (result >= 0) [[likely]]
        return true;
    return callFailed(result);
}

bool PpdevPort::callFailed(int result)
{
    // These three errors are worded as a lost device, others as a port that stopped answering.
    // m_gone is not set here, so later accesses still try the kernel. The notice goes out once,
    // but fail() runs for each failed request.
    const bool gone = result == -ENODEV || result == -ENXIO || result == -ENOENT;
    notice(m_kernelName + (gone ? ": the port went away (" : ": the port stopped answering (") +
           std::strerror(-result) + "); its lines read 0 from now on");
    return fail(errnoFailure(-result));
}

// ppdev reaches no register beyond the first three.
bool PpdevPort::failUnsupported()
{
    return fail(errnoFailure(EOPNOTSUPP));
}

bool PpdevPort::read(ports::Register reg, std::uint8_t &value) { return readRegister(reg, value); }

bool PpdevPort::write(ports::Register reg, std::uint8_t value) { return writeRegister(reg, value); }

bool PpdevPort::transfer(std::span<ports::Access> batch)
{
    // Stops at the first failure. Accesses before it have already taken effect and those after it
    // are not made; values read so far stay in the batch.
    for (ports::Access &access : batch) {
        if (!(access.write ? writeRegister(access.reg, access.value)
                           : readRegister(access.reg, access.value))) [[unlikely]]
            return false;
    }
    return true;
}

bool PpdevPort::readRegister(ports::Register reg, std::uint8_t &value)
{
    if (m_gone) [[unlikely]] {
        value = 0;
        return failGone();
    }
    unsigned long request = PPRSTATUS;
    switch (reg) {
    case ports::Register::Data: request = PPRDATA; break;
    case ports::Register::Status: break;
    case ports::Register::Control: request = PPRCONTROL; break;
    case ports::Register::Ecr: return failUnsupported();
    }
    unsigned char byte = 0;
    // On failure `value` and the remembered last read are left untouched.
    if (!call(request, &byte)) [[unlikely]]
        return false;
    // The kernel's low four bits are merged with the high bits from the last control write: 0x0C
    // from the kernel and 0x20 kept here read back as 0x2C.
    if (reg == ports::Register::Control)
        byte = static_cast<unsigned char>((byte & kKernelControlBits) | m_controlHigh);
    value = byte;
    const auto index = static_cast<std::size_t>(reg);
    // The entry starts at -1, so a first read of 0 also counts as a change and triggers the look.
    // The old value must be taken before the next line replaces it.
    const bool becameZero = m_lastRead[index] != 0;
    m_lastRead[index] = byte;
    if (byte == 0) [[unlikely]] {
        checkStillThere(becameZero);
        // The look may just have found the port gone; this 0 then came from no real line and is
        // reported as a failure.
        if (m_gone)
            return failGone();
    }
    return true;
}

bool PpdevPort::writeRegister(ports::Register reg, std::uint8_t value)
{
    // A gone port takes every write without a word: a program that only
    // writes (a pulse, a pattern) learns of it from the look once a second.
    checkStillThere(false);
    if (m_gone)
        return failGone();
    unsigned char byte = value;
    switch (reg) {
    case ports::Register::Data: return call(PPWDATA, &byte);
    case ports::Register::Status: return true; // the status register takes no writes
    case ports::Register::Control: {
        // Bits 4 to 7 are held back from PPWCONTROL, and the direction goes by its own request,
        // PPDATADIR. Writing 0x2C sends 0x0C here and leaves 0x20 in `high`.
        byte = value & kKernelControlBits;
        if (!call(PPWCONTROL, &byte))
            return false;
        const auto high = static_cast<std::uint8_t>(value & ~kKernelControlBits);
        // The direction request is made only when bit 5 differs from the kept one, which saves an
        // ioctl on ordinary strobes. With 0x00 kept, a `high` of 0x20 asks for reverse; the same
        // write again asks for nothing.
        if ((high ^ m_controlHigh) & kDirectionBit) {
            int reverse = (high & kDirectionBit) ? 1 : 0;
            if (!call(PPDATADIR, &reverse)) {
                // The low bits are already written, but the direction did not change. Keeping the
                // old bit 5 makes reads tell the real direction and lets the next write try again.
                m_controlHigh = static_cast<std::uint8_t>((high & ~kDirectionBit) |
                                                          (m_controlHigh & kDirectionBit));
                return false;
            }
        }
        m_controlHigh = high;
        return true;
    }
    case ports::Register::Ecr: break;
    }
    return failUnsupported();
}

std::string PpdevPort::interruptLine() const
{
    if (m_procDir.empty())
        return {};
    // Without a folder the answer is empty, meaning unknown; an irq file that cannot be opened
    // reads as "none".
    return trim(readText(std::filesystem::path(m_procDir) / "irq").value_or("none"));
}

bool PpdevPort::enableInterrupts(bool on)
{
    if (!on) {
        // Turning off only clears the flag and asks nothing of the kernel. A later
        // waitInterrupts() turns counting on again by itself.
        m_interrupts = false;
        return true;
    }
    // "none" when the port was set up without one (parport_pc's irq=).
    const std::string irq =
        trim(readText(std::filesystem::path(m_procDir) / "irq").value_or(m_procDir.empty() ? "" : "none"));
    // An empty text passes, as when no folder was given and nothing could be read; the request
    // below then decides.
    if (irq == "none" || irq == "-1")
        return fail(errnoFailure(ENXIO, m_kernelName + ": the port has no interrupt (its irq in " +
                                            m_procDir + " is none); load parport_pc with one, "
                                            "for example irq=7, or set it in the BIOS setup"));
    // Counts from now: what came before is dropped.
    int dropped = 0;
    if (!call(PPCLRIRQ, &dropped))
        return false;
    m_interrupts = true;
    return true;
}

// Adds to `count` instead of setting it. True with an unchanged count means nothing arrived in
// time.
bool PpdevPort::waitInterrupts(std::chrono::microseconds timeout, std::uint64_t &count)
{
    if (!m_interrupts && !enableInterrupts(true))
        return false;
    // Rounded up, so 1500 microseconds wait 2 ms and 1 microsecond does not become a poll that
    // returns at once. The wait is capped at 1000 ms, so a caller with a longer timeout has to
    // call again.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    const int ready = m_kernel.poll(m_fd, POLLIN, static_cast<int>(std::min<long long>(millis, 1000)));
    if (ready < 0)
        return fail(errnoFailure(-ready));
    // Covers the 0 of a timeout and also events that came without POLLIN.
    if (!(ready & POLLIN))
        return true;
    int arrived = 0;
    if (!call(PPCLRIRQ, &arrived))
        return false;
    // A negative number would turn into a huge unsigned one, so it is taken as 0.
    count += static_cast<std::uint64_t>(std::max(arrived, 0));
    return true;
}

std::string noPortAdvice(const ParportPaths &paths)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(paths.modules) / "parport_pc", error))
        return "parport_pc is loaded and found none: the port may be switched off in the BIOS "
               "setup, or a PCI or PCIe card may need another driver (lspci -k shows which)";
    return "load parport_pc (sudo modprobe parport_pc)";
}

std::string portUsers(const std::string &portDir)
{
    const std::filesystem::path devices = std::filesystem::path(portDir) / "devices";
    // A missing `active` file is treated like "none" and leads on to the registered devices.
    const std::string active = trim(readText(devices / "active").value_or("none"));
    if (!active.empty() && active != "none")
        return active;
    // Each registered device has a folder of its own beside `active`.
    std::vector<std::string> registered;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(devices, error)) {
        // The check for a directory also keeps the `active` file out of the names.
        if (entry.is_directory(error))
            registered.push_back(entry.path().filename().string());
    }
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
    // Matches one ppdev user alone; it has no module to unload, so the advice is to close the
    // program.
    if (isPpdevUser(users))
        return "busy, another program holds it through " + device +
               " (a second copy of this one?); close that program";
    // The device name carries a number that the module name lacks: "lp0" becomes "modprobe -r lp".
    return "busy, held by " + users + "; unload its driver (sudo modprobe -r " +
           (users.rfind("lp", 0) == 0 ? std::string("lp") : users) +
           ") or stop the program using it";
}

ports::Opened openPort(Kernel &kernel, const ParportPaths &paths, const ports::PortId &id,
                       std::string *warning)
{
    const auto failed = [](int error, std::string line) {
        return ports::Opened{nullptr, errnoFailure(error, std::move(line))};
    };
    const bool byDevice = id.kind() == ports::PortId::Kind::Device;
    for (const ListedPort &candidate : listedPorts(paths.proc)) {
        const std::filesystem::path dir = std::filesystem::path(paths.proc) / candidate.name;
        const std::string device = paths.dev + "/" + candidate.name;
        const auto &base = candidate.base;
        // An unreadable base never equals an address, so such a port is skipped here and reaches
        // the next check only when asked for by device path.
        if (byDevice ? !sameFile(id.devicePath(), device) : base != id.base())
            continue;
        if (!base)
            return failed(ENOENT, candidate.name + ": its base address cannot be read from " +
                                      (dir / "base-addr").string());
        const std::string name = candidate.name + " (" + hex(*base) + ")";

        // O_CLOEXEC keeps programs started from this one from inheriting the descriptor and
        // holding the port open.
        const int fd = kernel.open(device, O_RDWR | O_CLOEXEC);
        if (fd == -EACCES || fd == -EPERM)
            return failed(-fd, name + ": permission denied on " + device +
                                   "; join group lp (sudo adduser $USER lp) and log in again");
        if (fd < 0)
            return failed(-fd, name + ": " + device + " cannot be opened (" +
                                   std::strerror(-fd) + "); load ppdev (sudo modprobe ppdev)");
        // Registered alone, the claim cannot sleep: no other device may be
        // registered on the port, so nobody else can be holding it.
        int claimed = kernel.ioctl(fd, PPEXCL, nullptr);
        // The order matters: PPEXCL has to be set before PPCLAIM registers the device, and the
        // claim is not tried if it was refused.
        if (claimed == 0)
            claimed = kernel.ioctl(fd, PPCLAIM, nullptr);
        if (claimed < 0) {
            // No PpdevPort owns the descriptor yet, so it must be closed by hand on this path.
            kernel.close(fd);
            if (claimed == -ENXIO || claimed == -EBUSY)
                return failed(EBUSY, name + ": " + busyReason(portUsers(dir.string()), device));
            return failed(-claimed, name + ": cannot be claimed (" + std::strerror(-claimed) + ")");
        }
        unsigned int modes = 0;
        // Asked only when the caller wants a warning. If the request itself fails, the port opens
        // without one.
        if (warning && kernel.ioctl(fd, PPGETMODES, &modes) == 0 &&
            !(modes & PARPORT_MODE_TRISTATE))
            *warning = name + ": cannot turn its data lines around, so in the inputs mode it "
                              "reads what it drives itself; set the port to PS/2, EPP or ECP "
                              "mode in the BIOS";
        // From here the PpdevPort owns the descriptor and the claim.
        return {std::make_unique<PpdevPort>(kernel, fd, id, name, dir.string()), {}};
    }
    const std::string where = byDevice ? "no port " + id.devicePath() : "no port at " + hex(id.base());
    // For a port that is not a standard one a mistyped name or address is a likely cause, so that
    // is suggested first.
    const std::string advice = id.standard() ? noPortAdvice(paths)
                               : std::string(byDevice ? "check the device's name, or "
                                                      : "check the address, or ") +
                                     noPortAdvice(paths);
    return failed(ENOENT, where + ": the kernel lists none in " + paths.proc + "; " + advice);
}

} // namespace pinlamp::linuxhost
