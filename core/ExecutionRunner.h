// The execution list's timers and the way of a finished task (placeholder, being built).
#pragma once

namespace core {} // namespace core
