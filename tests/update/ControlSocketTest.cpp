// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/ControlSocket.h"

#include "ScopedEnvironment.h"
#include "TempTree.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using testing_support::ScopedEnvironment;
using testing_support::TempTree;
using update::ControlSocket;
using namespace std::string_view_literals;

// Drives a ControlSocket over a real Unix socket in a temporary runtime folder. A peer thread
// connects, sends bytes and waits for the close, while the test's own thread processes Qt events
// so that the socket can answer; the hooks only count, and the tests compare the counts after the
// peer has ended. Other tests lay files, links, sockets or folders with unsuitable modes at the
// path first and check that Listen refuses them and leaves them as they were. Acting as another
// user needs root, so the two tests that connect as nobody are skipped without it.
constexpr uid_t kNobody = 65534;

// Writes each unit low byte first, whatever the byte order of the machine: "E" becomes 45 00. A
// terminator is sent only if the view itself contains one.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The path and its terminating NUL must fit into sun_path, because path.size() + 1 bytes are
// copied.
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// With KeepOpen the program sees no end of input, so it has to decide from the bytes that have
// arrived.
enum class Ending { ShutDownWriting, KeepOpen };

// What the updater does: connects, writes the request, shuts down its writing side and waits
// until the program closes the connection. Returns 0, or the errno of the step that failed.
int SendRequest(const std::string& path, const std::string& bytes,
                Ending ending = Ending::ShutDownWriting) {
    const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path);
    if (connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close, which may overwrite errno.
        const int failure = errno;
        close(peer);
        return failure;
    }
    // Bounds each recv to five seconds, so a connection that is never closed gives an errno and a
    // failed expectation instead of a hanging test.
    const timeval patience{5, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // MSG_NOSIGNAL matters because the program may already have dropped this peer; a SIGPIPE would
    // end the whole test program.
    send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (ending == Ending::ShutDownWriting) {
        shutdown(peer, SHUT_WR);
    }
    char ignored = 0;
    ssize_t got = 0;
    // Reads until the program closes. An orderly close gives 0; a Unix socket closed with data
    // still unread can give ECONNRESET instead, which counts as closed too.
    while ((got = recv(peer, &ignored, 1, 0)) > 0) {
    }
    const int failure = got < 0 && errno != ECONNRESET ? errno : 0;
    close(peer);
    return failure;
}

// A socket file that nobody listens at, as a crashed run leaves it.
void AbandonedSocketAt(const std::string& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing does not remove the file that bind created, and without a listener a connection to
    // it is refused.
    close(listener);
}

// Uses lstat, so a link is reported as a link and not as its target. If nothing is at the path,
// the zeroed mode matches no file type.
struct stat StatusOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// The program's event loop. This test program links no widgets, and another test of it may
// have made the application object already.
void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Static, because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "update_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

enum class Peer { ThisUser, Nobody };

class ControlSocketTest : public ::testing::Test {
protected:
    // Makes only the runtime folder. The folder dustra inside it is left out, so that Listen has
    // to create it unless a test lays one first.
    ControlSocketTest() {
        EnsureApplication();
        tree_.folder("run");
    }

    // Runs the peer on another thread (as nobody in a child process of it) while this thread
    // serves the socket; then delivers the hooks the program queued. Returns the peer's result.
    bool RunPeer(Peer peer, const std::function<bool()>& check) {
        // The peer thread stores result before done, and this thread reads result only after join,
        // so result itself needs no atomic.
        std::atomic<bool> done = false;
        bool result = false;
        std::thread peerThread([&] {
            result = peer == Peer::Nobody ? testing_support::runWithoutPrivileges(check) : check();
            done = true;
        });
        // The peer blocks until its connection is closed, and that happens in this thread's event
        // processing. Joining without this loop would leave the peer waiting for its timeout.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        peerThread.join();
        // The peer can see the close and finish before a queued hook has run, so one more round
        // delivers it.
        QCoreApplication::processEvents();
        // Outside an event loop processEvents leaves objects passed to deleteLater alive; this
        // call deletes them before the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result;
    }

    // Returns the errno of the peer's failed step, or 0 once the program closed the connection. A
    // 0 does not say that the request was understood; the counters show that.
    int Send(const std::string& bytes, Ending ending = Ending::ShutDownWriting) {
        int failure = -1;
        RunPeer(Peer::ThisUser, [&] {
            failure = SendRequest(socketFile(), bytes, ending);
            return true;
        });
        return failure;
    }

    std::string folder() const { return tree_.native("run/dustra"); }
    std::string socketFile() const { return tree_.native("run/dustra/control"); }

    TempTree tree_;
    // The order of these members matters: the variable is set from the tree's path, and the socket
    // is destroyed first, while the variable and the folder still exist.
    ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", tree_.native("run")};
    int ends_ = 0;
    int reloads_ = 0;
    ControlSocket control_{{[this] { ++ends_; }, [this] { ++reloads_; }}};
};

// Two characters decide and the rest is ignored, so "eNormous" ends and "Rest" reloads. Fewer than
// two, a leading space or swapped letters give None.
TEST(ControlSocketRequest, FirstTwoCharactersIgnoringAsciiCase) {
    struct Row {
        std::u16string_view text;
        ControlSocket::Request expected;
    };
    using enum ControlSocket::Request;
    const Row rows[] = {
        {u"End", End},
        {u"end", End},
        {u"EN", End},
        {u"En", End},
        {u"eNormous", End},
        {u"En\0"sv, End},
        {u"Reload", Reload},
        {u"RELOAD", Reload},
        {u"Re", Reload},
        {u"rE", Reload},
        {u"Rest", Reload},
        {u"R", None},
        {u"E", None},
        {u"", None},
        {u"Exit", None},
        {u"Ed", None},
        {u"nE", None},
        {u" End", None},
        {u"\uFF25\uFF2E", None}, // full-width "EN": only ASCII letters fold
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ControlSocket::RequestOf(row.text), row.expected)
            << QString::fromUtf16(row.text.data(), std::ssize(row.text)).toStdString();
    }
}

TEST_F(ControlSocketTest, SocketLiesInAFolderOnlyWeCanEnter) {
    ASSERT_TRUE(control_.Listen());

    EXPECT_EQ(control_.socketPath(), QFile::decodeName(socketFile().c_str()));
    const struct stat folderStatus = StatusOf(folder());
    EXPECT_TRUE(S_ISDIR(folderStatus.st_mode));
    // Compares all nine permission bits, so a folder that gives the group or others even one right
    // fails.
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
    EXPECT_EQ(folderStatus.st_uid, geteuid());
    EXPECT_TRUE(S_ISSOCK(StatusOf(socketFile()).st_mode));
}

TEST_F(ControlSocketTest, WithoutRuntimeFolderTheSocketLiesInTmpUnderOurUid) {
    // control_ was constructed while the variable named the test's folder. The path expected below
    // therefore holds only if it is worked out when asked for, not at construction.
    ScopedEnvironment unset{"XDG_RUNTIME_DIR", ""};

    EXPECT_EQ(control_.socketPath(), QStringLiteral("/tmp/dustra-%1/control").arg(geteuid()));
}

TEST_F(ControlSocketTest, MessageCallsTheHookOfItsRequest) {
    struct Row {
        const char* what;
        std::string bytes;
        int ends;
        int reloads;
    };
    // The last two rows differ from "End" only in their encoding. In UTF-8 the bytes 45 6E 64 make
    // the unit 0x6E45 and an odd byte, so the first character is no "E"; 45 00 6E holds one whole
    // character, which is too short for a request.
    const Row rows[] = {
        {"End", Utf16Le(u"End"), 1, 0},
        {"Reload", Utf16Le(u"Reload"), 0, 1},
        {"RELOAD", Utf16Le(u"RELOAD"), 0, 1},
        {"terminated End", Utf16Le(u"End\0"sv), 1, 0},
        {"longer than the 1 KiB read", Utf16Le(u"Reload" + std::u16string(2000, u'x')), 0, 1},
        {"garbage", Utf16Le(u"Hello"), 0, 0},
        {"nothing", "", 0, 0},
        {"End in UTF-8", "End", 0, 0},
        {"one character and a half", Utf16Le(u"E") + "n", 0, 0},
    };
    ASSERT_TRUE(control_.Listen());
    for (const Row& row : rows) {
        // The socket listens throughout the loop, so the counts of the previous row must go before
        // the next message.
        ends_ = reloads_ = 0;

        EXPECT_EQ(Send(row.bytes), 0) << row.what;

        EXPECT_EQ(ends_, row.ends) << row.what;
        EXPECT_EQ(reloads_, row.reloads) << row.what;
    }
}

// 6 + 512 characters are 1036 bytes, just past 1024, so the decision cannot depend on the end of
// input.
TEST_F(ControlSocketTest, RequestIsDecidedOnceOneKibibyteArrived) {
    ASSERT_TRUE(control_.Listen());

    // The peer never closes its side: the program answers by closing the connection.
    EXPECT_EQ(Send(Utf16Le(u"Reload" + std::u16string(512, u'x')), Ending::KeepOpen), 0);

    EXPECT_EQ(reloads_, 1);
}

TEST_F(ControlSocketTest, HookMayDestroyTheControlSocket) {
    std::unique_ptr<ControlSocket> owned;
    int ends = 0;
    // Takes the same path as the fixture's control_, which never listens in this test. The hook
    // destroys the object that is calling it, so nothing in that object may be touched after the
    // hook; the peer must still see its connection closed, and the socket file must be gone.
    owned = std::make_unique<ControlSocket>(ControlSocket::Hooks{[&] {
                                                                     ++ends;
                                                                     owned.reset();
                                                                 },
                                                                 {}});
    ASSERT_TRUE(owned->Listen());

    EXPECT_EQ(Send(Utf16Le(u"End")), 0);

    EXPECT_EQ(ends, 1);
    EXPECT_EQ(owned, nullptr);
    EXPECT_FALSE(tree_.exists("run/dustra/control"));
}

TEST_F(ControlSocketTest, PrivateFolderKeepsOtherUsersFromConnecting) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Everything above the private folder is open to nobody, so only it stands in the way.
    ASSERT_EQ(StatusOf(tree_.native("run")).st_mode & 0005, 0005u);
    // Listen creates the folder with mode 0700. Nobody then fails in connect with EACCES, before
    // the program sees a connection at all.
    ASSERT_TRUE(control_.Listen());

    EXPECT_TRUE(RunPeer(Peer::Nobody,
                        [&] { return SendRequest(socketFile(), Utf16Le(u"End")) == EACCES; }));

    EXPECT_EQ(ends_, 0);
}

TEST_F(ControlSocketTest, PeerOfAnotherUserIsDroppedUnread) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ASSERT_TRUE(control_.Listen());
    // Opened up, so that only the peer check can tell the two users apart.
    ASSERT_EQ(chmod(folder().c_str(), 0711), 0);
    ASSERT_EQ(chmod(socketFile().c_str(), 0777), 0);
    struct Row {
        Peer peer;
        int ends;
    };
    // Nobody comes first: the second row then also shows that dropping a peer leaves the socket
    // serving this user. Both peers get 0, since being dropped looks like a normal close to them,
    // so only the count tells them apart.
    for (const Row row : {Row{Peer::Nobody, 0}, Row{Peer::ThisUser, 1}}) {
        ends_ = 0;

        EXPECT_TRUE(RunPeer(row.peer, [&] {
            return SendRequest(socketFile(), Utf16Le(u"End")) == 0;
        })) << "connected";

        EXPECT_EQ(ends_, row.ends) << (row.peer == Peer::Nobody ? "nobody" : "this user");
    }
}

TEST_F(ControlSocketTest, StaleSocketOfOursIsReplaced) {
    tree_.folder("run/dustra");
    // Mode 0700 is needed for Listen to accept the folder and get as far as the stale socket.
    tree_.setMode("run/dustra", 0700);
    AbandonedSocketAt(socketFile());

    ASSERT_TRUE(control_.Listen());
    EXPECT_EQ(Send(Utf16Le(u"Reload")), 0);

    EXPECT_EQ(reloads_, 1);
}

TEST_F(ControlSocketTest, AnythingElseAtTheSocketPathIsLeftAndRefused) {
    struct Row {
        const char* what;
        std::function<void()> lay;
        mode_t type;
    };
    // Only a socket that lies there itself and belongs to this user may be replaced. The link row
    // has a stale socket of ours as its target, yet the link must stay a link.
    const Row rows[] = {
        {"a file", [&] { tree_.file("run/dustra/control", "keep"); }, S_IFREG},
        {"a link to a stale socket",
         [&] {
             AbandonedSocketAt(tree_.native("run/dustra/stale"));
             tree_.link("run/dustra/control", tree_.native("run/dustra/stale"));
         },
         S_IFLNK},
        {"a stale socket of another user",
         [&] {
             AbandonedSocketAt(socketFile());
             ASSERT_EQ(chown(socketFile().c_str(), kNobody, kNobody), 0);
         },
         S_IFSOCK},
    };
    for (const Row& row : rows) {
        tree_.folder("run/dustra");
        tree_.setMode("run/dustra", 0700);
        row.lay();
        ControlSocket control({});

        EXPECT_FALSE(control.Listen()) << row.what;

        EXPECT_EQ(StatusOf(socketFile()).st_mode & S_IFMT, row.type) << row.what;
        // Clears the folder for the next row, which lays its own entry under the same name.
        std::filesystem::remove_all(folder());
    }
}

TEST_F(ControlSocketTest, SecondListenerLeavesTheFirstInPlace) {
    ASSERT_TRUE(control_.Listen());
    // Its hook fails the test if the request sent below reaches it; the first listener must still
    // own the path and get it.
    ControlSocket second({[] { FAIL() << "the second listener got the request"; }, {}});

    EXPECT_FALSE(second.Listen());
    EXPECT_EQ(Send(Utf16Le(u"End")), 0);

    EXPECT_EQ(ends_, 1);
}

TEST_F(ControlSocketTest, UnsafeFolderIsRefused) {
    struct Row {
        const char* what;
        std::function<void()> lay;
    };
    // Each of the modes adds rights for the group or others to 0700; 0701 adds no more than
    // entering. The link row shows that the folder itself is judged, not the private folder it
    // leads to.
    const Row rows[] = {
        {"open to everyone",
         [&] {
             tree_.folder("run/dustra");
             tree_.setMode("run/dustra", 0777);
         }},
        {"readable by the group",
         [&] {
             tree_.folder("run/dustra");
             tree_.setMode("run/dustra", 0750);
         }},
        {"enterable by others",
         [&] {
             tree_.folder("run/dustra");
             tree_.setMode("run/dustra", 0701);
         }},
        {"owned by another user",
         [&] {
             tree_.folder("run/dustra");
             tree_.setMode("run/dustra", 0700);
             ASSERT_EQ(chown(folder().c_str(), kNobody, kNobody), 0);
         }},
        {"a link to a private folder of ours",
         [&] {
             tree_.folder("run/elsewhere");
             tree_.setMode("run/elsewhere", 0700);
             tree_.link("run/dustra", tree_.native("run/elsewhere"));
         }},
        {"a file", [&] { tree_.file("run/dustra"); }},
    };
    for (const Row& row : rows) {
        row.lay();
        // Taken before Listen, so the comparison below shows that a refused folder is not repaired
        // by changing its mode or type.
        const struct stat before = StatusOf(folder());
        ControlSocket control({});

        EXPECT_FALSE(control.Listen()) << row.what;

        EXPECT_EQ(StatusOf(folder()).st_mode, before.st_mode) << row.what;
        EXPECT_FALSE(tree_.exists("run/dustra/control")) << row.what;
        EXPECT_FALSE(tree_.exists("run/elsewhere/control")) << row.what;
        std::filesystem::remove_all(folder());
        // remove_all deletes a link and not its target, so the folder behind the link needs a
        // removal of its own. For the other rows there is nothing here to remove.
        std::filesystem::remove_all(tree_.native("run/elsewhere"));
    }
}

} // namespace
