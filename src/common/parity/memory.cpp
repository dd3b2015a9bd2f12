// The memory a process may still allocate (kx_memory.hpp), read from /proc and the cgroup
// file system on Linux and from the POSIX calls elsewhere.
#include "kx_memory.hpp"

#include "kx_messages.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace kx {

namespace {

// A figure of a /proc file that counts in kibibytes ("Key:   123 kB"), in bytes.
std::optional<double> proc_kib(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ':') continue;
        char* end = nullptr;
        const double kib = std::strtod(line.c_str() + key.size() + 1, &end);
        if (end == line.c_str() + key.size() + 1 || !(kib >= 0)) return std::nullopt;
        return kib * 1024.0;
    }
    return std::nullopt;
}

// The whole number a cgroup file holds; nothing for "max", a missing file or another text.
// cgroup v1 writes "no limit" as a number near 2^63.
std::optional<double> group_number(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const double v = std::strtod(word.c_str(), nullptr);
    if (!(v < 0x1p62)) return std::nullopt;
    return v;
}

void take_least(std::optional<double>& least, double v) {
    if (!least || v < *least) least = v;
}

}  // namespace

MemoryRoom least_room(std::optional<double> available, std::optional<double> address_space,
                      std::optional<double> group) {
    MemoryRoom room{std::numeric_limits<double>::infinity(), MemoryBound::Unknown};
    const std::pair<std::optional<double>, MemoryBound> figures[] = {
        {available, MemoryBound::Available}, {address_space, MemoryBound::AddressSpace}, {group, MemoryBound::Group}};
    for (const auto& [v, bound] : figures)
        if (v && (room.bound == MemoryBound::Unknown || *v < room.bytes)) room = {std::max(0.0, *v), bound};
    return room;
}

std::optional<double> available_memory() {
    if (auto v = proc_kib("/proc/meminfo", "MemAvailable")) return v;
#ifdef _SC_AVPHYS_PAGES
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && size > 0) return double(pages) * double(size);
#endif
    return std::nullopt;
}

std::optional<double> address_space_room() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const double held = proc_kib("/proc/self/status", "VmSize").value_or(0.0);
    return std::max(0.0, double(limit.rlim_cur) - held);
}

std::optional<double> group_room(const std::string& root, const std::optional<std::string>& cgroup_list) {
    std::string text;
    if (cgroup_list) {
        text = *cgroup_list;
    } else {
        std::ifstream in("/proc/self/cgroup");
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // Lines "id:controllers:path": the unified hierarchy's (id 0, no controllers) under the
    // root itself or root/unified, cgroup v1's memory controller under root/memory.
    struct Hierarchy {
        std::string dir, limit, usage, path;
    };
    std::vector<Hierarchy> hierarchies;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            hierarchies.push_back({root, "memory.max", "memory.current", path});
            hierarchies.push_back({root + "/unified", "memory.max", "memory.current", path});
        } else {
            std::istringstream names(controllers);
            for (std::string name; std::getline(names, name, ',');)
                if (name == "memory") hierarchies.push_back({root + "/memory", "memory.limit_in_bytes", "memory.usage_in_bytes", path});
        }
    }
    // Every level from the process's own group up to the hierarchy's root: a limit set on a
    // parent holds its children too. A path not seen from here (a container's own view) is
    // skipped level by level up to the root.
    std::optional<double> least;
    for (const Hierarchy& h : hierarchies) {
        std::string path = h.path;
        while (!path.empty() && path.back() == '/') path.pop_back();
        for (;;) {
            const std::string dir = h.dir + path + "/";
            const auto limit = group_number(dir + h.limit);
            if (limit) take_least(least, std::max(0.0, *limit - group_number(dir + h.usage).value_or(0.0)));
            if (path.empty()) break;
            path.erase(path.rfind('/'));
        }
    }
    return least;
}

int blas_pool_within(double room, int wanted) {
    return int(std::clamp(std::floor(0.25 * room / kBlasBufferBytes), 1.0, double(std::max(1, wanted))));
}

std::string no_room_message(const MemoryRoom& room) {
    if (room.bound != MemoryBound::AddressSpace && room.bound != MemoryBound::Group) return {};
    const std::string left = std::isfinite(room.bytes) ? std::to_string(std::llround(std::ceil(room.bytes / 1e6))) : "unknown";
    return room.bound == MemoryBound::AddressSpace ? msg::kNoAddressSpace(left) : msg::kNoGroupMemory(left);
}

double thread_stack_bytes() {
#ifdef __GLIBC__
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
        pthread_attr_destroy(&attr);
    }
    // and the guard page below it
    if (size > 0) return double(size) + double(sysconf(_SC_PAGESIZE));
#endif
    return 8.4e6;
}

void share_heaps_within_limit() {
#ifdef __GLIBC__
    static std::atomic<bool> shared{false};
    if (shared.load(std::memory_order_relaxed)) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (!shared.exchange(true)) mallopt(M_ARENA_MAX, 1);
#endif
}

MemoryRoom memory_room() { return least_room(available_memory(), address_space_room(), group_room()); }

}  // namespace kx
