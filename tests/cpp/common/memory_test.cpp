#include "kx_memory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using kx::MemoryBound;

namespace {

struct Groups {
    fs::path root = fs::temp_directory_path() / ("kx_cgroup_" + std::to_string(getpid()));
    Groups() { fs::create_directories(root); }
    ~Groups() { fs::remove_all(root); }
    void put(const std::string& dir, const std::string& name, const std::string& text) {
        fs::create_directories(root / dir);
        std::ofstream(root / dir / name) << text;
    }
    std::optional<double> room(const std::string& list) { return kx::group_room(root.string(), list); }
};

}  // namespace

TEST(MemoryRoom, TheLeastKnownFigureBindsAndIsNamed) {
    const auto none = std::nullopt;
    struct Case {
        std::optional<double> available, address, group;
        double bytes;
        MemoryBound bound;
    } cases[] = {
        {8e9, none, none, 8e9, MemoryBound::Available},
        {8e9, 2e9, none, 2e9, MemoryBound::AddressSpace},
        {8e9, 2e9, 1e9, 1e9, MemoryBound::Group},
        {8e9, 9e9, 10e9, 8e9, MemoryBound::Available},
        {none, 3e9, none, 3e9, MemoryBound::AddressSpace},
        {8e9, -5.0, none, 0.0, MemoryBound::AddressSpace},  // a process past its limit has no room
    };
    for (const Case& c : cases) {
        const kx::MemoryRoom r = kx::least_room(c.available, c.address, c.group);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.bound, c.bound);
    }
    const kx::MemoryRoom unknown = kx::least_room(none, none, none);
    EXPECT_TRUE(std::isinf(unknown.bytes));
    EXPECT_EQ(unknown.bound, MemoryBound::Unknown);
}

TEST(MemoryRoom, ControlGroupLimitsOnEveryLevelOfThePath) {
    Groups g;
    // cgroup v2: a unit's own limit, its parent's tighter one
    g.put("a/b", "memory.max", "4000000000\n");
    g.put("a/b", "memory.current", "1000000000\n");
    g.put("a", "memory.max", "2500000000\n");
    g.put("a", "memory.current", "1500000000\n");
    g.put("", "memory.max", "max\n");  // the root: no limit
    EXPECT_EQ(g.room("0::/a/b\n"), 1e9);
    // without a limit anywhere, nothing
    EXPECT_EQ(g.room("0::/c\n"), std::nullopt);
    // cgroup v1's memory controller, "no limit" written as a number near 2^63
    g.put("memory/job", "memory.limit_in_bytes", "2000000000\n");
    g.put("memory/job", "memory.usage_in_bytes", "500000000\n");
    g.put("memory", "memory.limit_in_bytes", "9223372036854771712\n");
    EXPECT_EQ(g.room("4:memory:/job\n1:cpu:/\n0::/\n"), 1.5e9);
    EXPECT_EQ(g.room("5:cpu,cpuacct:/job\n"), std::nullopt);  // not the memory controller
    // over its limit: no room, not a negative one
    g.put("over", "memory.max", "100\n");
    g.put("over", "memory.current", "200\n");
    EXPECT_EQ(g.room("0::/over"), 0.0);
}

TEST(MemoryRoom, AnAddressSpaceLimitLeavesItsRoomBesideWhatTheProcessHolds) {
    // in a child, so that the limit binds no other test
    const pid_t child = fork();
    if (child == 0) {
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        const auto before = kx::address_space_room();
        lim.rlim_cur = rlim_t(4) << 30;
        if (before || setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
        const auto room = kx::address_space_room();
        const kx::MemoryRoom r = kx::memory_room();
        // the limit less the address space held, which is more than nothing
        const bool ok = room && *room > 0 && *room < 4.0 * (1 << 30) && r.bytes <= *room;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "an address-space limit is set already";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MemoryRoom, OpenBlasPoolWithinAQuarterOfTheAddressSpaceLeft) {
    EXPECT_EQ(kx::blas_pool_within(2e9, 16), 3);    // 500 MB: three buffers of 134 MB
    EXPECT_EQ(kx::blas_pool_within(2e9, 2), 2);     // never more than asked for
    EXPECT_EQ(kx::blas_pool_within(100e6, 16), 1);  // one thread however little room
    EXPECT_EQ(kx::blas_pool_within(1e12, 16), 16);
    EXPECT_EQ(kx::blas_pool_within(1e12, 0), 1);
}
