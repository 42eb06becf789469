#include "core/identity_consent.h"

#include <atomic>

namespace {

// Set by the host's thread before a start and read by the worker and the script's threads.
std::atomic<bool> identity_is_kept{true};

}  // namespace

void set_identity_kept(bool kept) { identity_is_kept.store(kept, std::memory_order_release); }

bool identity_kept() { return identity_is_kept.load(std::memory_order_acquire); }
