/*
 * Checks the choice of a BLAS kernel family against processor features passed in as plain flags,
 * so those results do not depend on the machine running the tests. best_kernel turns flags into a
 * name and falls_short judges a name against flags; the first test feeds the answer of one to the
 * other, so the two must agree.
 */
#include "blas_kernel.hpp"

#include <gtest/gtest.h>

#include <string>

using kx::blas::Features;

namespace {
// The flags are positional and all bool: two swapped ones still compile and describe another
// processor.
Features with(bool avx512, bool bf16, bool avx2, bool avx, bool sse42, bool amd) {
    return Features{avx512, bf16, avx2, avx, sse42, amd};
}
}  // namespace

TEST(BlasKernel, TheWidestVectorsTheProcessorHasChooseTheFamily) {
    // The amd flag alone turns Haswell into Zen, yet with avx512 and bf16 set the answer is
    // Cooperlake even for amd.
    struct Case {
        Features f;
        const char* kernel;
    } cases[] = {
        {with(true, false, true, true, true, false), "SkylakeX"},
        {with(true, true, true, true, true, true), "Cooperlake"},
        {with(false, false, true, true, true, false), "Haswell"},
        {with(false, false, true, true, true, true), "Zen"},
        {with(false, false, false, true, true, false), "Sandybridge"},
        {with(false, false, false, false, true, false), "Nehalem"},
        {with(false, false, false, false, false, false), nullptr},
    };
    for (const Case& c : cases) {
        const char* got = kx::blas::best_kernel(c.f);
        if (!c.kernel) {
            EXPECT_EQ(got, nullptr);
        } else {
            // Ends the test on null, so that falls_short below never gets a null name.
            ASSERT_NE(got, nullptr) << c.kernel;
            EXPECT_STREQ(got, c.kernel);
            // the name chosen is one the level table knows, at the level of its features
            EXPECT_FALSE(kx::blas::falls_short(got, c.f)) << c.kernel;
        }
    }
}

TEST(BlasKernel, GenericKernelsFallShortOfAvx2AndAvx512) {
    const Features avx512 = with(true, false, true, true, true, false), avx2 = with(false, false, true, true, true, false);
    for (const char* generic : {"Prescott", "Core2", "Nehalem", "Sandybridge", ""}) {
        EXPECT_TRUE(kx::blas::falls_short(generic, avx512)) << generic;
        EXPECT_TRUE(kx::blas::falls_short(generic, avx2)) << generic;
    }
    EXPECT_TRUE(kx::blas::falls_short("Haswell", avx512));
    EXPECT_FALSE(kx::blas::falls_short("Haswell", avx2));
    EXPECT_FALSE(kx::blas::falls_short("SKYLAKEX", avx512));  // any case
    // Passes although bf16 is false in these features: only a kernel below the processor's level
    // falls short.
    EXPECT_FALSE(kx::blas::falls_short("cooperlake", avx512));
    // nothing to fall short of on a processor without wide vectors
    EXPECT_FALSE(kx::blas::falls_short("Prescott", with(false, false, false, false, false, false)));
}

TEST(BlasKernel, NoKernelInUseWithoutOpenBlasLoaded) {
    // this test program links no OpenBLAS
    EXPECT_FALSE(kx::blas::kernel_in_use().has_value());
}
