#include "platform/env.h"

#include <atomic>

namespace karvex {
namespace {

// The one piece of process-wide state of the seam: the Env put in force by the innermost
// ScopedEnv, or null for Env::Default(). Only tests and the command's setup change it.
std::atomic<Env*> g_scoped_env{nullptr};

}  // namespace

Env* CurrentEnv() {
  Env* env = g_scoped_env.load(std::memory_order_acquire);
  return env != nullptr ? env : Env::Default();
}

ScopedEnv::ScopedEnv(Env* env) : previous_(g_scoped_env.exchange(env)) {}

ScopedEnv::~ScopedEnv() { g_scoped_env.store(previous_); }

}  // namespace karvex
