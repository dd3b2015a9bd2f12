// The memory this process may still allocate: the least of the computer's free memory
// (MemAvailable on Linux), what its address-space limit (RLIMIT_AS: ulimit -v, prlimit, batch
// systems) leaves beside the address space it holds, and what the memory limit of its control
// group (a container's, a systemd unit's: memory.max less memory.current, or cgroup v1's
// memory.limit_in_bytes less memory.usage_in_bytes, on every level of its path) leaves. Each
// reading is afresh; nothing is kept. Pure C++.
#pragma once

#include <optional>
#include <string>

namespace kx {

// Which of the three bounds the memory a process may allocate.
enum class MemoryBound { Unknown, Available, AddressSpace, Group };

struct MemoryRoom {
    double bytes;       // infinite when nothing could be read
    MemoryBound bound;  // the figure that gave `bytes`
};

// The least of the figures known (a later figure binds only where it is smaller).
MemoryRoom least_room(std::optional<double> available, std::optional<double> address_space,
                      std::optional<double> group);

// The computer's memory free for a new task, in bytes: MemAvailable of /proc/meminfo, else
// the free physical pages; nothing when neither can be read.
std::optional<double> available_memory();
// The soft RLIMIT_AS less this process's address space now (VmSize), at least 0; nothing
// without a limit.
std::optional<double> address_space_room();
// What the control group's limits leave, the least over the levels of its path below
// `root` (where the cgroup file system is mounted) as `cgroup_list` (the text of
// /proc/self/cgroup) names it, at least 0; nothing without a limit. The arguments serve tests;
// the defaults read this process's own.
std::optional<double> group_room(const std::string& root = "/sys/fs/cgroup",
                                 const std::optional<std::string>& cgroup_list = std::nullopt);

// All three read now.
MemoryRoom memory_room();

// OpenBLAS (its builds for many processors) maps a buffer of 128 MiB for each thread that
// calls it at once, and for each thread of its own pool when the pool starts, and tries again
// for ever where it cannot: an address-space limit counts the whole mapping, most of which is
// never touched.
inline constexpr double kBlasBufferBytes = 134.3e6;

// What an allocation that failed for want of `room` says: the limit of the process's own that
// binds and the megabytes it leaves; empty where only the computer's free memory binds (the
// failure is then a bare out-of-memory error).
std::string no_room_message(const MemoryRoom& room);

// The address space a thread started now takes for its stack, in bytes.
double thread_stack_bytes();

// Under an address-space limit, the threads started from now on share the heaps that glibc's
// malloc has made so far: it would make one for each thread that allocates, 64 MiB of
// address space (128 MiB while it is made) of which a thread uses a few pages, and leave
// the limit's room to them rather than to the blocks a task asks for. Nothing without a
// limit; once made, the choice holds for the process (the C library fixes its count of heaps
// when it first needs the bound).
void share_heaps_within_limit();

// The threads of OpenBLAS's own pool whose buffers take at most a quarter of `room` bytes of
// address space: 1 to `wanted`.
int blas_pool_within(double room, int wanted);

}  // namespace kx
