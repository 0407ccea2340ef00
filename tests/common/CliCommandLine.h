// SPDX-License-Identifier: GPL-3.0-or-later
// The built dustra-cli's path and a command line for it as posix_spawn and exec take one: the
// program, then the arguments, ended by a null pointer.
#pragma once

#include "platform/SharedLibrary.h"

#include <string>
#include <vector>

namespace testing_support {

class CliCommandLine {
public:
    explicit CliCommandLine(std::vector<std::string> arguments) : strings_(std::move(arguments)) {
        strings_.insert(strings_.begin(), platform::programFolder() + "dustra-cli");
        for (std::string& text : strings_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    CliCommandLine(const CliCommandLine&) = delete;
    CliCommandLine& operator=(const CliCommandLine&) = delete;

    const char* program() const { return strings_.front().c_str(); }
    char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_; // into strings_, which never changes after construction
};

} // namespace testing_support
