// A few threads shared by the whole program for work that splits into independent pieces, such
// as reading the status of every entry of a large folder: each piece is a system call that
// waits on the kernel, and pieces of one folder do not depend on each other.
//
// The caller always takes part, so work goes on even when every helper is busy elsewhere, and
// with no helpers (setHelperLimit(0), as paced runs want) everything runs on the caller's
// thread in order.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

class ParallelWork {
public:
    // The most helper threads any call uses besides its caller; by default one less than the
    // machine's cores, at most 7.
    static void setHelperLimit(unsigned helpers);
    static unsigned helperLimit();
    static unsigned defaultHelperLimit();

    // Calls piece(begin, end) for consecutive ranges of [0, count) of at most chunk items each,
    // on the caller's thread and on helpers, and returns when every range is done. Ranges may
    // run in any order and at once: piece must only touch what its range owns. An exception
    // from piece is raised again here after the other ranges are done.
    static void forEachRange(std::size_t count, std::size_t chunk,
                             const std::function<void(std::size_t begin, std::size_t end)>& piece);
};

} // namespace platform
