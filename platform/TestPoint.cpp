// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TestPoint.h"

#include <atomic>

namespace platform {
namespace {
// Keeps one process-wide hook in an atomic pointer; testPoint loads it once, so a concurrent
// removal cannot make it call null.
std::atomic<TestPointHook> installedHook{nullptr};
} // namespace

void setTestPointHook(TestPointHook hook) { installedHook.store(hook); }

void testPoint(const char* name) {
    if (const TestPointHook hook = installedHook.load(std::memory_order_relaxed)) {
        hook(name);
    }
}

} // namespace platform
