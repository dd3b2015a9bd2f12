// The dense-kernel family of OpenBLAS that fits this processor, and the family an OpenBLAS
// already loaded in the process runs. OpenBLAS built for many processors (DYNAMIC_ARCH, as
// Debian's) picks its kernels once, when it loads, from the processor it recognises; on a
// processor newer than its tables it falls back to a generic kernel several times slower,
// unless OPENBLAS_CORETYPE names one. The package root names the one chosen here before
// the library loads. Pure C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::blas {

// What the processor (and the operating system, for the wide registers' state) supports.
struct Features {
    bool avx512 = false;  // AVX-512 F, DQ, BW and VL: the SkylakeX kernels
    bool avx512_bf16 = false;
    bool avx2_fma = false;  // AVX2 with FMA: the Haswell kernels
    bool avx = false;
    bool sse42 = false;
    bool amd = false;
};

// The features of the processor this runs on (none on a processor that is not x86-64).
Features this_processor();

// The OPENBLAS_CORETYPE for a processor with these features, or nullptr when the generic
// kernels are all it can run: "Cooperlake" (AVX-512 with BF16), "SkylakeX" (AVX-512),
// "Zen" or "Haswell" (AVX2 with FMA; the two share their kernels), "Sandybridge" (AVX),
// "Nehalem" (SSE 4.2).
const char* best_kernel(const Features& f);

// The width of vector instructions the kernels of a family use, by the name OpenBLAS gives
// it (openblas_get_corename, any case): 3 AVX-512, 2 AVX2, 1 AVX, 0 the rest ("Prescott",
// the generic fallback, among them).
int kernel_level(std::string_view corename);

// True when kernels of the family named run narrower vectors than the processor supports.
bool falls_short(std::string_view corename, const Features& f);

// The family the OpenBLAS loaded in this process runs (its openblas_get_corename), or
// nothing when no OpenBLAS is loaded. Loads nothing.
std::optional<std::string> kernel_in_use();

}  // namespace kx::blas
