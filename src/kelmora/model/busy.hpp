// The busy mark of a model object: set while a run of the model (or a change to it) is under
// way, so that a call from another thread meets a clear RuntimeError instead of racing with
// kernel work that runs without the interpreter lock. Read and written with the lock held.
#pragma once
#include <thread>

#include "kx_py.hpp"

namespace kx::model {

class BusyGuard {
 public:
  // RuntimeError while the model is busy: from another thread "the model is busy solving in
  // another thread"; from the thread that runs it (one of the run's callbacks) a text saying
  // that a callback cannot change the model or start another run.
  void check_idle() const {
    if (!busy_) return;
    if (owner_ != std::this_thread::get_id())
      throw kx::py::RuntimeError("the model is busy solving in another thread");
    throw kx::py::RuntimeError(
        "the model is busy solving: a callback of the run cannot change the model or start another run");
  }

  // Like check_idle, but the running thread's own callbacks may read the model (they are
  // called between iterations, while the kernel waits).
  void check_readable() const {
    if (busy_ && owner_ != std::this_thread::get_id())
      throw kx::py::RuntimeError("the model is busy solving in another thread");
  }

  bool busy() const { return busy_; }

  // Marks the model busy for its lifetime, after check_idle. Destroy it with the lock held.
  class Scope {
   public:
    explicit Scope(BusyGuard& g) : g_(g) {
      g_.check_idle();
      g_.busy_ = true;
      g_.owner_ = std::this_thread::get_id();
    }
    ~Scope() { g_.busy_ = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BusyGuard& g_;
  };

 private:
  bool busy_ = false;
  std::thread::id owner_;
};

}  // namespace kx::model
