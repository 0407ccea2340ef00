// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program gets a runtime folder of its own (XDG_RUNTIME_DIR), before any test runs:
// the locks the user's processes share (platform/UserLock.h) would otherwise be shared by all
// test programs running at once, and a task of one would wait for a task of another. The
// programs a test starts inherit the folder, and so share the test's locks. A test program
// started by another test program keeps the folder it was given.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kOwnerVariable = "DUSTRA_TEST_RUNTIME_OWNER";

class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        if (std::getenv(kOwnerVariable) != nullptr) {
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "dustra-test-runtime-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        owner_ = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv(kOwnerVariable, std::to_string(owner_).c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        if (folder_.empty() || ::getpid() != owner_) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

private:
    std::string folder_;
    pid_t owner_ = -1;
};

const PrivateRuntimeFolder runtimeFolder;

} // namespace
