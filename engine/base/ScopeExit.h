// Runs a routine when a scope ends, however it ends (a return or an exception): the one
// helper for paired steps such as pausing and resuming the run's timer.
#pragma once

#include <utility>

template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F Routine) : FRoutine(std::move(Routine)) {}
  TScopeExit(TScopeExit&& Other) noexcept : FRoutine(std::move(Other.FRoutine)), FArmed(Other.FArmed) {
    Other.FArmed = false;
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  TScopeExit& operator=(TScopeExit&&) = delete;
  ~TScopeExit() {
    if (FArmed) FRoutine();
  }
  // The routine will not run.
  void Release() { FArmed = false; }

 private:
  F FRoutine;
  bool FArmed = true;
};

template <class F>
[[nodiscard]] TScopeExit<F> OnScopeExit(F Routine) {
  return TScopeExit<F>(std::move(Routine));
}
