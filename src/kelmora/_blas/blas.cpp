// kelmora._blas: the OpenBLAS kernel family for this processor, which the package root names
// in OPENBLAS_CORETYPE before the library loads, and the family a loaded OpenBLAS runs.
// Loading this module loads no other library.
#include <algorithm>

#include "blas_kernel.hpp"
#include "kx_memory.hpp"
#include "kx_py.hpp"
#include "kx_threads.hpp"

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
  m.def("pool_within_limit", "setting=None", [](Args& a) -> Obj {
    const auto room = kx::address_space_room();
    if (!room) return none();
    // A count the environment asks for (OPENBLAS_NUM_THREADS) lowers the pool, never raises
    // it past the limit: a thread that found no room for its buffer tried again for ever, and
    // the process's exit waited for it; one that found none for its stack made OpenBLAS
    // raise SIGINT (a KeyboardInterrupt in the import).
    int wanted = kx::usable_processors();
    if (!a["setting"].is_none()) {
      const int asked = kx::parse_thread_setting(a["setting"].as<std::string>().c_str());
      if (asked > 0) wanted = std::min(wanted, asked);
    }
    return integer(kx::blas_pool_within(*room, wanted));
  }, "The threads of OpenBLAS's pool whose 128 MiB buffers take at most a quarter of what the\n"
     "process's address-space limit (RLIMIT_AS) leaves, at most the setting given (the text of\n"
     "OPENBLAS_NUM_THREADS, where a whole number), or None without a limit.");
  m.def("falls_short", "corename", [](Args& a) {
    return boolean(kx::blas::falls_short(a["corename"].as<std::string>(), kx::blas::this_processor()));
  }, "True when the kernels named use narrower vector instructions than this processor has.");
}
