// kelmora._blas: the OpenBLAS kernel family for this processor, which the package root names
// in OPENBLAS_CORETYPE before the library loads, and the family a loaded OpenBLAS runs.
// Loading this module loads no other library.
#include "blas_kernel.hpp"
#include "kx_py.hpp"

using namespace kx::py;

namespace {
Obj text_or_none(const char* s) { return s ? str(s) : none(); }
}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "The OpenBLAS kernels that fit this processor, and those a loaded OpenBLAS runs.");
  m.def("best_kernel", "", [](Args&) { return text_or_none(kx::blas::best_kernel(kx::blas::this_processor())); },
        "The OPENBLAS_CORETYPE that fits this processor's vector instructions (\"SkylakeX\" on\n"
        "AVX-512, \"Haswell\" on AVX2, ...), or None where OpenBLAS's generic kernels are all it runs.");
  m.def("kernel_in_use", "", [](Args&) -> Obj {
    auto name = kx::blas::kernel_in_use();
    return name ? str(*name) : none();
  }, "The kernels the OpenBLAS loaded in this process runs (its openblas_get_corename), or None\n"
     "when none is loaded.");
  m.def("falls_short", "corename", [](Args& a) {
    return boolean(kx::blas::falls_short(a["corename"].as<std::string>(), kx::blas::this_processor()));
  }, "True when the kernels named use narrower vector instructions than this processor has.");
}
