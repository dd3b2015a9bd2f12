// The processor's features through the compiler's cpuid reader, and the loaded OpenBLAS found
// among the objects of the process (blas_kernel.hpp).
#include "blas_kernel.hpp"

#include <algorithm>
#include <cctype>

#if defined(__linux__) && defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace kx::blas {

// Built for another architecture or compiler, this probes nothing and returns Features as it is
// default-made.
Features this_processor() {
    Features f;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's reader counts AVX and AVX-512 only where the system saves their registers.
    __builtin_cpu_init();
    // All four subsets must be present: a processor with avx512f alone is not counted here and is
    // judged by its AVX2 and FMA.
    f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    f.avx512_bf16 = __builtin_cpu_supports("avx512bf16");
    f.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    f.avx = __builtin_cpu_supports("avx");
    f.sse42 = __builtin_cpu_supports("sse4.2");
    f.amd = __builtin_cpu_is("amd");
#endif
    return f;
}

// Tested from the widest instructions down, so the first match wins. The maker matters only at the
// AVX2 step: an AMD processor with AVX-512 gets "SkylakeX", not "Zen".
const char* best_kernel(const Features& f) {
    if (f.avx512) return f.avx512_bf16 ? "Cooperlake" : "SkylakeX";
    if (f.avx2_fma) return f.amd ? "Zen" : "Haswell";
    if (f.avx) return "Sandybridge";
    if (f.sse42) return "Nehalem";
    return nullptr;
}

// Ranks a family by vector width, whatever the case of its name. A name not in the table,
// "Nehalem" included, ranks 0.
int kernel_level(std::string_view corename) {
    std::string name(corename);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    struct Family {
        const char* name;
        int level;
    };
    static constexpr Family kFamilies[] = {
        {"skylakex", 3},    {"cooperlake", 3}, {"sapphirerapids", 3}, {"haswell", 2},    {"zen", 2},
        {"sandybridge", 1}, {"bulldozer", 1},  {"piledriver", 1},     {"steamroller", 1}, {"excavator", 1},
    };
    for (const Family& family : kFamilies)
        if (name == family.name) return family.level;
    return 0;
}

// "Haswell" on an AVX-512 processor gives 2 < 3, true; "Haswell" where "Zen" is best gives 2 < 2,
// false. The null test comes first because a string_view cannot be made from a null pointer.
bool falls_short(std::string_view corename, const Features& f) {
    const char* best = best_kernel(f);
    return best && kernel_level(corename) < kernel_level(best);
}

std::optional<std::string> kernel_in_use() {
#if defined(__linux__) && defined(__GLIBC__)
    // Each object the process has loaded, looked up without loading anything, for the
    // function only OpenBLAS exports.
    std::optional<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            // RTLD_NOLOAD yields a handle only for an object already loaded, and that handle holds
            // a reference which the dlclose below gives back.
            void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
            if (!handle) return 0;
            using Corename = char* (*)();
            auto corename = reinterpret_cast<Corename>(dlsym(handle, "openblas_get_corename"));
            const char* name = corename ? corename() : nullptr;
            if (name) *static_cast<std::optional<std::string>*>(out) = std::string(name);
            dlclose(handle);
            // Nonzero ends the walk at the first object that answers.
            return name ? 1 : 0;
        },
        &found);
    return found;
#else
    return std::nullopt;
#endif
}

}  // namespace kx::blas
