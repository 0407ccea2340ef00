// SPDX-License-Identifier: GPL-3.0-or-later
// A read-failure report that records what it is told, installed for its lifetime.
#pragma once

#include "platform/ReadFailure.h"
#include "platform/Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

class RecordingReadFailures final : public platform::ReadFailureReport {
public:
    struct Failure {
        std::u16string path;
        int error = 0;
    };

    RecordingReadFailures() : previous_(platform::setReadFailureReport(this)) {}
    ~RecordingReadFailures() override { platform::setReadFailureReport(previous_); }
    RecordingReadFailures(const RecordingReadFailures&) = delete;
    RecordingReadFailures& operator=(const RecordingReadFailures&) = delete;

    void readFailed(std::u16string_view path, int error) override {
        seen.push_back({std::u16string(path), error});
    }

    // Each failure as "<path> <errno name>;", the part of root (and one separator after it)
    // left out of paths below it.
    std::string describe(std::u16string_view root = {}) const {
        std::string text;
        for (const Failure& failure : seen) {
            std::u16string_view path = failure.path;
            if (!root.empty() && path == root) {
                path = u".";
            } else if (!root.empty() && path.starts_with(root)) {
                path.remove_prefix(root.size() + 1);
            }
            const char* name = strerrorname_np(failure.error);
            text += platform::toDisplayUtf8(path) + " " + (name != nullptr ? name : "?") + ";";
        }
        return text;
    }

    std::vector<Failure> seen;

private:
    platform::ReadFailureReport* previous_;
};

} // namespace testing_support
