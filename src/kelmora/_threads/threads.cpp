// The thread setting as every native pool of the process reads it (kx_threads.hpp), for the
// package root to bound the libraries that load after it (OpenBLAS, OpenMP, llvmpipe) by the
// same number. Loading this module loads no other library.
#include "kx_py.hpp"
#include "kx_threads.hpp"

using namespace kx::py;

KX_MODULE(m) {
  m.add("__doc__", "The package's thread setting, read by the rule of its native pools.");
  m.def("setting", "", [](Args&) { return integer(kx::thread_setting()); },
        "The bound KELMORA_THREADS sets on the threads of every native pool (a whole number from\n"
        "1 to 1024, blanks around it allowed, larger numbers taken as 1024), or 0 when it sets none.");
}
