#pragma once

// The unit the benchmarks measure against: one real system call, an ioctl
// on /dev/null, timed in the same run as what it is compared with.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

inline void BM_SystemCall(benchmark::State &state)
{
    const int fd = open("/dev/null", O_RDONLY);
    int available = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ioctl(fd, FIONREAD, &available));
    close(fd);
}
