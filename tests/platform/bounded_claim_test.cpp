// The claim of a port that another user takes between our look at its
// holder and our claim: the window must not wait for that user.
#include "platform/linux/bounded_claim.h"
#include "platform/linux/ppdev_port.h"
#include "platform/platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <string>
#include <vector>

using namespace pinlamp;
using namespace pinlamp::linuxhost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// One port whose PPCLAIM sleeps, as the kernel's does, until its other
// user lets go (or a generous limit passes, so a hang fails the test).
class TakenPortKernel : public Kernel {
public:
    int open(const std::string &, int) override { return 7; }
    int close(int) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("close");
        m_changed.notify_all();
        return 0;
    }
    int ioctl(int, unsigned long request, void *argument) override
    {
        std::unique_lock lock(m_mutex);
        if (request == PPCLAIM) {
            if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_letGo; }))
                return -EINTR;
            m_calls.push_back("PPCLAIM");
            return 0;
        }
        if (request == PPGETMODES) {
            *static_cast<unsigned int *>(argument) = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
            return 0;
        }
        m_calls.push_back(request == PPRELEASE ? "PPRELEASE" : "other");
        return 0;
    }

    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }
    // The calls once the device has been closed.
    std::vector<std::string> callsWhenClosed()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] {
            return !m_calls.empty() && m_calls.back() == "close";
        });
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_letGo = false;
    std::vector<std::string> m_calls;
};

TEST(BoundedClaim, PortTakenMeanwhileIsGivenUpAndReleasedWhenItsClaimReturns)
{
    char pattern[] = "/tmp/pinlamp-claim-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const auto dir = root / "parport" / "parport0";
    std::filesystem::create_directories(dir / "devices");
    std::ofstream(dir / "base-addr") << "888\t1912\n";
    std::ofstream(dir / "devices" / "active") << "none\n";

    TakenPortKernel kernel;
    OpenedPorts opened = openPorts(kernel, {(root / "parport").string(), (root / "dev").string()});
    EXPECT_TRUE(opened.ports.empty());
    EXPECT_EQ(opened.error, win32::ERROR_BUSY);
    ASSERT_EQ(opened.problems.size(), 1u);
    EXPECT_THAT(opened.problems[0], HasSubstr("took it while it was being claimed"));

    // When the other user lets go, the late claim is undone.
    kernel.letGo();
    EXPECT_THAT(kernel.callsWhenClosed(), ElementsAre("PPCLAIM", "PPRELEASE", "close"));
    std::filesystem::remove_all(root);
}

TEST(BoundedClaim, ClaimThatReturnsInTimeGivesItsResult)
{
    TakenPortKernel kernel;
    kernel.letGo();
    EXPECT_EQ(claimWithin(kernel, 7, std::chrono::seconds(30)), 0);
}

} // namespace
