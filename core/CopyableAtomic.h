// SPDX-License-Identifier: GPL-3.0-or-later
// An atomic value that copies as a plain value does: the copy takes the value the original
// holds at that moment. Records that are copied whole (a task into the dispatcher's slot) keep
// their default copy with such a field among the others.
#pragma once

#include <atomic>

namespace core {

template <typename T> class CopyableAtomic : public std::atomic<T> {
public:
    using std::atomic<T>::operator=;

    constexpr CopyableAtomic() noexcept : std::atomic<T>(T{}) {}
    constexpr CopyableAtomic(T value) noexcept : std::atomic<T>(value) {}
    CopyableAtomic(const CopyableAtomic& other) noexcept : std::atomic<T>(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) noexcept {
        this->store(other.load());
        return *this;
    }
};

} // namespace core
