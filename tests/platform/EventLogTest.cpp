// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EventLog.h"

#include "RecordingMessageBox.h"
#include "TempTree.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <locale.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ. The search path test copies the variables for
// its child process from here.
extern char** environ;

namespace {

using platform::CLogLibrary;
using platform::EventLogRecord;
using testing_support::RecordingMessageBox;
using testing_support::TempTree;

constexpr const char* kLogVariable = "TRACELY_STAND_IN_LOG";
constexpr std::int32_t kStandInContext = 0x7ACE11; // what the stand-in's vInitialize hands out

// One call the stand-in received.
struct Call {
    char tag; // 'I', 'W' or 'D'
    std::int32_t context;
    std::string record; // the bytes of a written record
};

std::vector<Call> readCalls(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Call> calls;
    // Every call begins with 5 bytes, one for the tag and four for the context, and a 'W' is
    // followed by a whole EventLogRecord. A file that does not exist yields no bytes and so no
    // calls, which is how tests see that nothing was written.
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        Call call{bytes[at], 0, {}};
        // The context starts one byte after the tag and need not be aligned for an int32, so it is
        // copied rather than read through a pointer.
        std::memcpy(&call.context, bytes.data() + at + 1, 4);
        at += 5;
        if (call.tag == 'W') {
            // substr stops at the end of the bytes, so a record cut short comes out with fewer
            // bytes instead of reading past them.
            call.record = bytes.substr(at, sizeof(EventLogRecord));
            at += sizeof(EventLogRecord);
        }
        calls.push_back(call);
    }
    return calls;
}

std::string tags(const std::vector<Call>& calls) {
    std::string result;
    for (const Call& call : calls) {
        result += call.tag;
    }
    return result;
}

// Fields read from the record's bytes at their documented offsets, little-endian.
std::int32_t int32At(const std::string& record, std::size_t offset) {
    std::uint32_t value = 0;
    // Goes from the highest byte down. The bytes F3 03 00 00 give 0x3F3, which is 1011. The cast
    // to unsigned char keeps a byte such as F3 from being widened as a negative number.
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<unsigned char>(record[offset + static_cast<unsigned>(i)]);
    }
    return static_cast<std::int32_t>(value);
}

char16_t unitAt(const std::string& record, std::size_t offset) {
    return static_cast<char16_t>(static_cast<unsigned char>(record[offset]) |
                                 static_cast<unsigned char>(record[offset + 1]) << 8);
}

// The text of a field, which must be terminated within it and zero after its terminator.
std::u16string textAt(const std::string& record, std::size_t offset, std::size_t bytes) {
    std::u16string text;
    std::size_t at = offset;
    // Stops at the first zero unit or at the end of the field. A 64-byte field has 32 units, so it
    // holds at most 31 and the terminator. If there is none, at equals the end and the check below
    // fails.
    for (; at < offset + bytes && unitAt(record, at) != 0; at += 2) {
        text += unitAt(record, at);
    }
    EXPECT_LT(at, offset + bytes) << "no terminator in the field at " << offset;
    for (; at < offset + bytes; ++at) {
        EXPECT_EQ(record[at], '\0') << "not zero-padded at " << at;
    }
    return text;
}

// The system's text for an error number, in the language the environment asks for.
std::u16string expectedSystemText(int code) {
    locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // newlocale fails if the environment names a locale that is not installed. "C" always exists,
    // so there is a locale to ask in any case.
    if (locale == static_cast<locale_t>(0)) {
        locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }
    // Converted into a string of its own before the locale is freed, since the message may not
    // outlive it.
    std::u16string text = platform::fromUtf8(strerror_l(code, locale));
    freelocale(locale);
    return text;
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { setenv(kLogVariable, calls().c_str(), 1); }
    void TearDown() override {
        platform::ReleaseEventLog();
        unsetenv(kLogVariable);
    }
    std::string calls() const { return tree.native("calls"); }

    TempTree tree;
    // Takes the place of the message boxes, so that a test can check what was shown or that
    // nothing was.
    RecordingMessageBox box;
};

TEST_F(EventLogTest, UnboundDoesNothing) {
    EXPECT_FALSE(platform::IsEventLogBound());
    // Preset so that a change shows: code that logs in the middle of handling an error must find
    // errno as it was.
    errno = EACCES;
    DUSTRA_EVENT_LOG(platform::kEventError, 1, 2, u"/tmp/a", ENOENT);
    EXPECT_EQ(errno, EACCES);
    platform::ReleaseEventLog();
    EXPECT_FALSE(tree.exists("calls"));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(EventLogTest, StaysUnboundSilentlyWhenNoLibraryIsOnTheSearchPath) {
    // The stand-ins lie beside the programs, in folders of their own the search does not visit.
    EXPECT_FALSE(platform::BindEventLog());
    EXPECT_FALSE(platform::IsEventLogBound());
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(tree.exists("calls"));
}

TEST_F(EventLogTest, WritesRecordsWithEveryFieldAtItsOffset) {
    ASSERT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    ASSERT_TRUE(platform::IsEventLogBound());

    // 40 units, of which a 64-byte field keeps 31 beside its terminator.
    const std::u16string longText = u"0123456789012345678901234567890123456789";
    const std::u16string cut = longText.substr(0, 31);
    // A pair that does not fit is left out whole rather than cut in half.
    const std::u16string pairAtTheEnd = std::u16string(30, u'a') + u"\U0001F600b";
    struct Case {
        const char* what;
        const char* sourceFile;
        std::int32_t line, valueA, valueB;
        std::u16string_view message, detail;
        int systemError;
        std::u16string_view versionText;
        std::u16string sourceName, detailText;
    };
    // The source name is what follows the last slash, and it is cut like the other texts. In the
    // last case the pair would take units 31 and 32 after 30 letters, one more than fits, so the
    // detail ends after the letters and the "b" behind the pair is dropped too.
    const std::vector<Case> cases = {
        {"a failed call", "/work/main/core/CmnFunc.cpp", 120, 1011, -1, platform::kEventError,
         u"/home/user1/a.txt", ENOENT, platform::kProgramVersionText, u"CmnFunc.cpp",
         u"/home/user1/a.txt"},
        {"a step that failed, no system error", "Dispatcher.cpp", 7, INT32_MIN, INT32_MAX,
         platform::kStepFailed, u"", 0, platform::kProgramVersionText, u"Dispatcher.cpp", u""},
        {"texts cut to 31 units", "src/0123456789012345678901234567890123456789", 1, 0, 0,
         platform::kEventError, longText, EACCES, longText, cut, cut},
        {"no surrogate half at the cut", "x.cpp", 2, 0, 0, platform::kEventError, pairAtTheEnd, 0,
         u"v", u"x.cpp", std::u16string(30, u'a')},
    };
    for (const Case& c : cases) {
        platform::WriteEventLog(c.sourceFile, c.line, c.valueA, c.valueB, c.message, c.detail,
                                c.systemError, c.versionText);
    }

    const std::vector<Call> received = readCalls(calls());
    // One 'I' from binding comes before the records. There is no 'D' yet, since the log is
    // released only in TearDown().
    ASSERT_EQ(received.size(), cases.size() + 1);
    EXPECT_EQ(received[0].tag, 'I');
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Call& call = received[i + 1];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(call.tag, 'W');
        EXPECT_EQ(call.context, kStandInContext);
        const std::string& record = call.record;
        // The fields add up to this: 64 bytes of zeros, two texts of 64, three numbers of 4, two
        // more texts of 64 and 2,000 for the system's text. The offsets below follow from the same
        // sum.
        ASSERT_EQ(record.size(), 2332u);
        EXPECT_EQ(record.substr(0, 64), std::string(64, '\0'));
        EXPECT_EQ(textAt(record, 64, 64), c.sourceName);
        EXPECT_EQ(textAt(record, 128, 64), c.versionText.substr(0, 31));
        EXPECT_EQ(int32At(record, 192), c.line);
        EXPECT_EQ(int32At(record, 196), c.valueA);
        EXPECT_EQ(int32At(record, 200), c.valueB);
        EXPECT_EQ(textAt(record, 204, 64), c.message);
        EXPECT_EQ(textAt(record, 268, 64), c.detailText);
        EXPECT_EQ(textAt(record, 332, 2000),
                  c.systemError != 0 ? expectedSystemText(c.systemError) : u"");
    }
}

TEST_F(EventLogTest, TheMacroNamesTheCallingFileAndLine) {
    ASSERT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    // Must stay directly above the macro call, because the + 1 stands for the next line.
    const int line = __LINE__ + 1;
    DUSTRA_EVENT_LOG(platform::kStepFailed, 3, 4);
    const std::vector<Call> received = readCalls(calls());
    ASSERT_EQ(tags(received), "IW");
    EXPECT_EQ(textAt(received[1].record, 64, 64), u"EventLogTest.cpp");
    EXPECT_EQ(int32At(received[1].record, 192), line);
    EXPECT_EQ(textAt(received[1].record, 128, 64), u"Dustra ver02.01.00");
}

TEST_F(EventLogTest, AMissingEntryPointShowsTheWarningAndLeavesTheLogUnbound) {
    EXPECT_FALSE(CLogLibrary::Instance().Bind(TRACELY_OUTDATED_STAND_IN));
    EXPECT_FALSE(platform::IsEventLogBound());
    // Asserted before the first box is looked at, and it also shows that the failure is announced
    // only once.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, u"Error");
    EXPECT_EQ(box.shown[0].text,
              u"関数のロードに失敗しました\n\nTracely.dllが最新であるか確認してください。");
    EXPECT_EQ(box.shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(box.shown[0].buttons, platform::MessageButtons::Ok);

    // vDestroy is called as it exists, vInitialize never; nothing is written afterwards.
    DUSTRA_EVENT_LOG(platform::kEventError, 0, 0);
    const std::vector<Call> received = readCalls(calls());
    EXPECT_EQ(tags(received), "D");

    // The outdated library is gone: a complete one binds afterwards.
    EXPECT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
}

TEST_F(EventLogTest, ReleaseDestroysTheContextAndBindingAgainStartsAnew) {
    ASSERT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    // The second call succeeds without initializing again; otherwise the tags below would contain
    // one more 'I'.
    EXPECT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN)); // keeps the binding
    DUSTRA_EVENT_LOG(platform::kEventError, 1, 0);
    platform::ReleaseEventLog();
    EXPECT_FALSE(platform::IsEventLogBound());
    DUSTRA_EVENT_LOG(platform::kEventError, 2, 0); // unbound: not written
    platform::ReleaseEventLog();                   // a second release does nothing

    ASSERT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    DUSTRA_EVENT_LOG(platform::kEventError, 3, 0);
    platform::ReleaseEventLog();

    const std::vector<Call> received = readCalls(calls());
    ASSERT_EQ(tags(received), "IWDIWD");
    for (const Call& call : received) {
        EXPECT_EQ(call.context, kStandInContext);
    }
    // Record 1 is the entry with value 1 and record 4 the one with value 3. The entry with value 2
    // was made between the two bindings and appears nowhere.
    EXPECT_EQ(int32At(received[1].record, 196), 1);
    EXPECT_EQ(int32At(received[4].record, 196), 3);
}

TEST_F(EventLogTest, TwoThreadsWriteWholeRecords) {
    ASSERT_TRUE(CLogLibrary::Instance().Bind(TRACELY_STAND_IN));
    constexpr int kEach = 50;
    auto writer = [](std::int32_t thread) {
        for (int i = 0; i < kEach; ++i) {
            DUSTRA_EVENT_LOG(platform::kEventError, thread, i, u"detail");
        }
    };
    std::thread worker(writer, 1);
    writer(2);
    worker.join();
    platform::ReleaseEventLog();

    const std::vector<Call> received = readCalls(calls());
    // One 'I', 50 records from each of the two threads and one 'D' make 102.
    ASSERT_EQ(received.size(), 2u + 2 * kEach);
    // The value expected next for each thread, with the thread's number as index, so element 0
    // stays unused.
    int next[3] = {0, 0, 0};
    for (std::size_t i = 1; i + 1 < received.size(); ++i) {
        ASSERT_EQ(received[i].tag, 'W');
        const std::int32_t thread = int32At(received[i].record, 196);
        // The number is used as an index right below, so a damaged record has to stop the test
        // here.
        ASSERT_TRUE(thread == 1 || thread == 2);
        // The threads may interleave in any way, but each one's own records must come in the order
        // 0 to 49 without a gap.
        EXPECT_EQ(int32At(received[i].record, 200), next[thread]++);
        EXPECT_EQ(textAt(received[i].record, 268, 64), u"detail");
    }
}

// The binding by plain name, checked in a fresh process started for it, since the search path
// is read at process start. The same test is that process: it binds and writes one entry.
constexpr const char* kChildVariable = "DUSTRA_EVENT_LOG_CHILD"; // "bound" or "unbound"

TEST(EventLogSearchPath, BindsByPlainNameFromTheSearchPathOnly) {
    // With the variable set, this process is the child. It must return at the end of this branch,
    // or it would go on to start children of its own.
    if (const char* role = std::getenv(kChildVariable)) {
        RecordingMessageBox box;
        const bool expectBound = std::string_view(role) == "bound";
        EXPECT_EQ(platform::BindEventLog(), expectBound);
        DUSTRA_EVENT_LOG(platform::kEventError, 5, 6);
        platform::ReleaseEventLog();
        EXPECT_TRUE(box.shown.empty());
        return;
    }

    const std::filesystem::path standIn = TRACELY_STAND_IN;
    // The link is resolved here, so the path names the program file itself, which can be both
    // started and copied.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    struct Case {
        const char* what;
        bool besideTheProgram; // a copy of this program with libTracely.so in its folder
        bool onTheSearchPath;  // LD_LIBRARY_PATH names the stand-in's folder
        std::string expectedCalls;
    };
    const std::vector<Case> cases = {
        {"on the search path", false, true, "IWD"},
        {"only in the program's folder", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        std::string program = self;
        if (c.besideTheProgram) {
            tree.folder("program");
            program = tree.native("program/platform_tests");
            std::filesystem::copy_file(self, program);
            std::filesystem::copy_file(standIn, tree.native("program/libTracely.so"));
        }
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string_view entry(*variable);
            // LD_LIBRARY_PATH is dropped so that only the case decides whether there is one.
            // Inherited GTEST_ variables could change which tests the child runs or where it
            // reports, and the test's own two variables are set afresh below.
            if (!entry.starts_with("LD_LIBRARY_PATH=") && !entry.starts_with("GTEST_") &&
                !entry.starts_with(kLogVariable) && !entry.starts_with(kChildVariable)) {
                environment.emplace_back(entry);
            }
        }
        environment.push_back(std::string(kLogVariable) + "=" + tree.native("calls"));
        environment.push_back(std::string(kChildVariable) + "=" +
                              (c.expectedCalls.empty() ? "unbound" : "bound"));
        if (c.onTheSearchPath) {
            environment.push_back("LD_LIBRARY_PATH=" + standIn.parent_path().string());
        }
        // Filled only after environment is complete: the pointers lead into its strings, and
        // adding another entry could move them. posix_spawn expects a null pointer at the end.
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // Has to match this test's suite and name exactly, otherwise the child would not enter the
        // branch above and would write no calls.
        std::string filter =
            "--gtest_filter=EventLogSearchPath.BindsByPlainNameFromTheSearchPathOnly";
        char* argv[] = {program.data(), filter.data(), nullptr};

        // The child's report goes to a file, shown when it fails.
        const std::string output = tree.native("output");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The order matters: standard output is opened on the file first, and only then is
        // standard error made a copy of it, so both end up in the same file.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself, so 0 means the child was started.
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself, so WIFEXITED is asked
        // first. A child killed by a signal fails the check too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tree.read("output");
        // The child's own checks cover what it could see; the calls noted in the file show from
        // outside whether the library was really loaded and used.
        EXPECT_EQ(tags(readCalls(tree.native("calls"))), c.expectedCalls);
    }
}

} // namespace
