/*
 * Runs the blocking PPCLAIM on a detached thread and settles under one mutex who owns the
 * descriptor afterwards: the caller if the result came in time, the worker if not.
 */
#include "platform/linux/bounded_claim.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <thread>

namespace pinlamp::linuxhost {

namespace {

struct Claim {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int result = 0;
};

} // namespace

int claimWithin(Kernel &kernel, int fd, std::chrono::milliseconds limit)
{
    auto claim = std::make_shared<Claim>();
    try {
        // The worker holds `kernel` by reference, so the kernel object must outlive even an
        // abandoned claim.
        std::thread([&kernel, fd, claim] {
            const int result = kernel.ioctl(fd, PPCLAIM, nullptr);
            std::unique_lock lock(claim->mutex);
            if (claim->abandoned) {
                lock.unlock();
                if (result == 0)
                    kernel.ioctl(fd, PPRELEASE, nullptr);
                kernel.close(fd);
                return;
            }
            claim->done = true;
            claim->result = result;
            claim->finished.notify_one();
        }).detach();
    } catch (const std::system_error &) {
        return -EAGAIN;
    }
    std::unique_lock lock(claim->mutex);
    // A false return comes with the mutex held and `done` still unset, so a late worker is bound
    // to see `abandoned` and clean up itself.
    if (!claim->finished.wait_for(lock, limit, [&] { return claim->done; })) {
        claim->abandoned = true;
        return -ETIMEDOUT;
    }
    return claim->result;
}

} // namespace pinlamp::linuxhost
