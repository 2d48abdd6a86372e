/*
 * Raises the soft open-file limit towards a ceiling, trying smaller values when the system
 * refuses.
 */
#include "runner/fd_limit.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr rlim_t kCeiling = 10240;
}

rlim_t raiseSoftLimit(rlim_t soft, rlim_t hard, const std::function<bool(rlim_t)>& trySet) {
  rlim_t target = hard == RLIM_INFINITY ? kCeiling : std::min(hard, kCeiling);
  // From soft 1024 and no hard limit it tries 10240, 5120, 2560 and 1280; 640 would lower the
  // limit, so it returns 0.
  while (target > soft) {
    if (trySet(target)) return target;
    target >>= 1;
  }
  return 0;
}

void raiseOpenFileLimit() {
  rlimit limits{};
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0) return;
  rlim_t old = limits.rlim_cur;
  rlim_t raised = raiseSoftLimit(old, limits.rlim_max, [&](rlim_t target) {
    // The hard limit is passed back unchanged, since an unprivileged process cannot raise it
    // again.
    rlimit wanted{target, limits.rlim_max};
    return setrlimit(RLIMIT_NOFILE, &wanted) == 0;
  });
  if (raised) {
    std::fprintf(stderr, "[fd-limit] лимит дескрипторов поднят: %lu -> %lu\n",
                 static_cast<unsigned long>(old), static_cast<unsigned long>(raised));
  }
}
