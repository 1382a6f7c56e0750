#include "common/ThrowTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <ctime>
#include <typeinfo>
#include <vector>

namespace qp {

namespace {

constexpr int kMaxFrames = 64;
thread_local void* t_frames[kMaxFrames];
thread_local int t_count = 0;
thread_local std::time_t t_when = 0;
std::atomic<bool> g_tracking{false};

}  // namespace

void SetThrowTracking(bool on) {
  if (on) {
    // The unwinder library is loaded by the first call; do it now, not inside a throw.
    void* warm[2];
    ::backtrace(warm, 2);
  }
  g_tracking = on;
}

bool LastThrowStack(std::vector<void*>& frames, std::time_t& when) {
  if (t_count == 0) return false;
  frames.assign(t_frames, t_frames + t_count);
  when = t_when;
  return true;
}

void ClearLastThrowStack() { t_count = 0; }

void RecordThrow() {
  if (!g_tracking.load(std::memory_order_relaxed)) return;
  void* frames[kMaxFrames + 2];
  const int n = ::backtrace(frames, kMaxFrames + 2);
  // The two innermost frames are this function and the throw wrapper.
  t_count = n > 2 ? n - 2 : 0;
  for (int i = 0; i < t_count; ++i) t_frames[i] = frames[i + 2];
  t_when = std::time(nullptr);
}

}  // namespace qp

// The runtime's throw entry, wrapped. Only programs that link this library get it (the
// statically linked extractor stub does not). The sanitizers wrap it themselves; there the
// catch site's stack is reported.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
[[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  static const Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  qp::RecordThrow();
  next(object, type, destructor);
  __builtin_unreachable();
}
}
#endif
