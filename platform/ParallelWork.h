// SPDX-License-Identifier: GPL-3.0-or-later
// A few threads shared by the whole program for work that splits into independent pieces, such
// as reading the status of every entry of a large folder or reading the files of many size
// groups: each piece mostly waits on the kernel, and pieces do not depend on each other.
//
// The pool and its limit are the program's only thread policy: every call below takes its
// helpers from the one pool, never more than the limit, so calls made from several threads at
// once, or from inside a piece of another call, share the same helpers. The caller always takes
// part, so work goes on even when every helper is busy elsewhere, and with no helpers
// (setHelperLimit(0), as paced runs want) everything runs on the caller's thread in order.
//
// The file-list library, loaded at run time, links a copy of this code of its own. The program
// hands that copy its pool (see sharedRanges and useSharedRanges), so that the library's
// listings run on the program's helpers within the program's limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

extern "C" {
// forEachRange in plain C terms, to hand from one copy of this code to another: piece is
// called with context for every range and must not throw.
using DustraRangePiece = void (*)(void* context, std::size_t begin, std::size_t end);
using DustraForEachRange = void (*)(std::size_t count, std::size_t chunk, DustraRangePiece piece,
                                    void* context);
}

namespace platform {

class ParallelWork {
public:
    // The most helper threads any call uses besides its caller; by default one less than the
    // cores the process may run on (its affinity: taskset, a container's cpuset), at most 7, or
    // the number DUSTRA_HELPERS gives, which benchmarks use to time one thread against all.
    static void setHelperLimit(unsigned helpers);
    static unsigned helperLimit();
    static unsigned defaultHelperLimit();

    // Calls piece(begin, end) for consecutive ranges of [0, count) of at most chunk items each,
    // on the caller's thread and on helpers, and returns when every range is done. Ranges may
    // run in any order and at once: piece must only touch what its range owns. An exception
    // from piece is raised again here after the other ranges are done.
    static void forEachRange(std::size_t count, std::size_t chunk,
                             const std::function<void(std::size_t begin, std::size_t end)>& piece);

    // Calls work(item, worker) for every item below count, on the caller's thread and on
    // helpers, at most threads of them at once (the caller's included; 0 counts as 1). worker
    // tells the thread, for buffers of its own: the caller's is 0, and every one is below
    // threads. The first exception ends the work (each thread after its item in hand) and is
    // raised again here once no thread works on it any more.
    static void forEachItem(std::size_t count, unsigned threads,
                            const std::function<void(std::size_t item, unsigned worker)>& work);

    // Computes work(i) for every i below count on helpers and the caller, and calls
    // consume(i, result) for i = 0, 1, ... on the calling thread. Nothing is computed more than
    // window items ahead of the item being consumed. When consume returns false, no further
    // item is started and inOrder returns false once the items in hand are done. An exception
    // from work is raised again here in the item's turn; one from consume right away.
    template <typename Result, typename Work, typename Consume>
    [[nodiscard]] static bool inOrder(std::size_t count, std::size_t window, Work work,
                                      Consume consume) {
        window = std::max<std::size_t>(1, std::min(window, count));
        std::vector<std::optional<Result>> results(window); // item i's in results[i % window]
        return runInOrder(
            count, window, [&](std::size_t item) { results[item % window].emplace(work(item)); },
            [&](std::size_t item) {
                std::optional<Result>& result = results[item % window];
                const bool goOn = consume(item, *result);
                result.reset();
                return goOn;
            });
    }

    // This copy's forEachRange as a C function, for another copy of this code (the file-list
    // library's) to hand its ranges to.
    static DustraForEachRange sharedRanges();
    // From now on this copy's forEachRange hands its ranges to ranges (another copy's
    // sharedRanges), so that they run on that copy's pool within its limit, and forEachItem and
    // inOrder run on their caller's thread alone: this copy starts no thread of its own.
    // nullptr: this copy's own pool again.
    static void useSharedRanges(DustraForEachRange ranges);

private:
    // inOrder without its results: compute(item) runs on any thread and must leave the item's
    // result where consume(item), on the calling thread, finds it. An item's slot is reused
    // only once consume(item) has returned.
    [[nodiscard]] static bool runInOrder(std::size_t count, std::size_t window,
                                         const std::function<void(std::size_t item)>& compute,
                                         const std::function<bool(std::size_t item)>& consume);
};

} // namespace platform
