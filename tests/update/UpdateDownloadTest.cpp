// SPDX-License-Identifier: GPL-3.0-or-later
// The update routines against a download site served from 127.0.0.1: downloads, the signature
// check, installation and its failures, the library recovery, the updater's start and removal,
// the version check and the [Update] settings.
#include "update/UpdateDownload.h"

#include "RecordingMessageBox.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "TestSite.h"
#include "core/VimoLibrary.h"
#include "platform/Scramble.h"
#include "platform/SharedLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sodium.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using testing_support::RecordingMessageBox;
using testing_support::runWithoutPrivileges;
using testing_support::ScopedEnvironment;
using testing_support::TempTree;
using testing_support::TestSite;
using update::CCommon;
using update::UpdateSite;

// Runs the update routines end to end: the fixture publishes a plain content as its version
// record, scrambled bytes and signature, a CCommon set up with the test's own address and keys
// fetches them, and the tests compare the program folder and the message boxes with what should be
// there. Failure tests publish a good set first and then spoil one part, so that one part alone
// explains the failure. Server and download share a thread, which works because the download waits
// in an event loop. The later tests need no server: they cover installing, version comparison and
// settings.
constexpr std::u16string_view kNoConnection = u"インターネットに接続できませんでした";
constexpr std::u16string_view kDownloadFailed = u"ダウンロードに失敗しました";
constexpr std::u16string_view kRecoverQuestion =
    u"インターネットに接続して最新のライブラリをダウンロードしますか？";
constexpr std::u16string_view kLibraryLoadFailed = u"VimoModule.dllのロードに失敗しました";

const std::string kLibrary = "libVimoModule.so";
const std::string kUpdater = "fetchora";

// A key of the test's own, unlike the build's default.
constexpr platform::ScrambleKey kTestScrambleKey = {0x0102, 0xF00D, 0x0000, 0xFFFF, 0x1234,
                                                    0x8001, 0x00FF, 0xFF00, 0x7FFF, 0xBEEF};

// Uses an application object made by another test if there is one, since Qt allows only one at a
// time. Returning a reference lets the fixture hold it as its first member.
QCoreApplication& application() {
    if (QCoreApplication* running = QCoreApplication::instance()) {
        return *running;
    }
    static int argc = 1;
    static char name[] = "update_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication created(argc, argv);
    return created;
}

// The site's scrambling, written out independently: word p plus key word (p mod 10); a final
// odd byte is the low byte of a word whose high byte is 0.
QByteArray scrambled(const std::string& plain, const platform::ScrambleKey& key) {
    QByteArray bytes(plain.data(), static_cast<qsizetype>(plain.size()));
    for (qsizetype at = 0, word = 0; at < bytes.size(); at += 2, ++word) {
        const auto low = static_cast<unsigned char>(bytes[at]);
        const unsigned high = at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0;
        // The sum can need 17 bits; the masks below drop the carry. Word 3 has the key 0xFFFF, so
        // 0x6261 becomes 0x16260 and is stored as 60 62.
        const unsigned sum = (low | (high << 8)) + key[static_cast<std::size_t>(word % 10)];
        bytes[at] = static_cast<char>(sum & 0xFF);
        // With an odd size the high byte of the last sum is dropped, so the scrambled file is
        // exactly as long as the plain one.
        if (at + 1 < bytes.size()) {
            bytes[at + 1] = static_cast<char>((sum >> 8) & 0xFF);
        }
    }
    return bytes;
}

// Adds neither a byte order mark nor a terminator; a test that wants a NUL appends its two bytes
// itself.
QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray versionRecord(std::uint32_t size) {
    QByteArray record(108, '\x5A'); // every byte but the size is ignored
    // The size lies in bytes 96 to 99, lowest byte first: 601 is 0x0259 and becomes 59 02 00 00.
    for (int i = 0; i < 4; ++i) {
        record[96 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    return record;
}

// Contents whose words differ from position to position, so a shifted key would show.
std::string sampleContent(std::size_t size, char seed) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The pattern repeats every 251 bytes, which is no multiple of the key's 20-byte cycle.
        // Different seeds keep the old and the new file of a test apart.
        content[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
    }
    return content;
}

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// file has to check for that.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Every other entry counts, hidden ones too, so a forgotten temporary file shows up in
            // the comparison. A folder that cannot be opened gives an empty set.
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

// Each object makes a new key pair, so a second SigningKey is a signer that the configured public
// key does not match.
struct SigningKey {
    std::array<unsigned char, 32> publicKey{};
    std::array<unsigned char, 64> secretKey{};

    SigningKey() {
        // sodium_init returns 1 when it has run before, so only a negative value is a failure.
        if (sodium_init() < 0 || crypto_sign_keypair(publicKey.data(), secretKey.data()) != 0) {
            throw std::runtime_error("no signing key");
        }
    }
    QByteArray sign(const std::string& content) const {
        // A detached signature has 64 bytes and is made over the content as given; callers choose
        // whether that is the plain or the scrambled form.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                             secretKey.data());
        return signature;
    }
};

// The message a box showed, in the parts the tests compare.
struct Shown {
    std::u16string caption;
    std::u16string text;
    MessageIcon icon;
    MessageButtons buttons;
    // Lets whole lists of boxes be compared, so a missing box, an extra one or a wrong order fails
    // as well as a wrong text.
    friend bool operator==(const Shown&, const Shown&) = default;
};
std::vector<Shown> shownBy(const RecordingMessageBox& box) {
    std::vector<Shown> shown;
    for (const auto& request : box.shown) {
        shown.push_back({request.caption, request.text, request.icon, request.buttons});
    }
    return shown;
}
const Shown kNoConnectionBox{u"Error", std::u16string(kNoConnection), MessageIcon::Error,
                             MessageButtons::Ok};
const Shown kDownloadFailedBox{u"Error", std::u16string(kDownloadFailed), MessageIcon::Error,
                               MessageButtons::Ok};

// Holds one site, one key pair and one recording box per test. Tests that loop over cases go on
// using the same ones, so they clear the recorded boxes and publish again for each case where that
// matters.
class UpdateDownload : public ::testing::Test {
protected:
    UpdateDownload() { tree.folder("program"); }

    // Ends in a slash, so that a file name can be appended directly.
    std::u16string programFolder() const { return tree.path("program") + u"/"; }
    std::string programFile(const std::string& name) const {
        return tree.native("program/" + name);
    }
    std::set<std::string> programFiles() const { return namesIn(tree.native("program")); }

    // Builds new settings on each call, so a test can change its copy without affecting others.
    UpdateSite site() const {
        UpdateSite settings;
        settings.baseAddress = server.address();
        settings.scrambleKey = kTestScrambleKey;
        settings.publicKey = key.publicKey;
        return settings;
    }
    CCommon common() const { return CCommon(site(), programFolder()); }

    static QByteArray sitePath(const std::string& name) {
        return QByteArray("/files/") + QByteArray::fromStdString(name);
    }
    // "libVimoModule.so" gives "libVimoModule", so its record is libVimoModuleVer.txt. "fetchora"
    // has no dot; find then returns npos and substr keeps the whole name.
    static std::string stemOf(const std::string& name) { return name.substr(0, name.find('.')); }

    // Download.txt naming /files/, and name's version record, scrambled file and signature.
    void publish(const std::string& name, const std::string& content) {
        server.put("/Download.txt", {utf16le(server.address() + QStringLiteral("files/")), {}});
        server.put(sitePath(stemOf(name) + "Ver.txt"),
                   {versionRecord(static_cast<std::uint32_t>(content.size())), {}});
        server.put(sitePath(name + ".new"), {scrambled(content, kTestScrambleKey), {}});
        // The signature is over the plain content, so it can be checked only after the scrambling
        // has been undone.
        server.put(sitePath(name + ".sig"), {key.sign(content), {}});
    }

    QCoreApplication& application_ = application(); // before the server, which needs it
    TempTree tree;
    TestSite server;
    SigningKey key;
    RecordingMessageBox box;
};

TEST_F(UpdateDownload, InstallsTheSignedFileExactly) {
    struct Case {
        const char* what;
        std::optional<std::string> previous;
        std::string content;
    };
    // The 601 and 70,001 byte contents end in half a word. The replacements run in both directions
    // because a leftover tail of the longer old file would show only when the new one is shorter.
    const std::vector<Case> cases = {
        {"a first install of an odd size", std::nullopt, sampleContent(601, 'a')},
        {"a shorter file replaces a longer one", sampleContent(5000, 'o'), sampleContent(700, 'n')},
        {"a longer file replaces a shorter one", sampleContent(30, 'o'),
         sampleContent(70'001, 'n')},
        {"an empty file", sampleContent(30, 'o'), std::string()},
    };
    // Downloads go directly to the site, whatever proxy the environment names.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(TestSite::closedPort()) + "/";
    // Nothing listens at the proxy's port, so a download that obeyed the variable would fail. Both
    // variables are restored when the test ends.
    const ScopedEnvironment httpProxy("http_proxy", proxy);
    const ScopedEnvironment allProxy("all_proxy", proxy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.previous) {
            tree.file("program/" + kLibrary, *c.previous);
        }
        publish(kLibrary, c.content);

        EXPECT_TRUE(common().ReplaceFromSite(update::kLibraryFileName, programFolder()));
        EXPECT_EQ(tree.read("program/" + kLibrary), c.content);
        // The library must be the only entry: a downloaded part, a signature or a backup left
        // behind would be a second name.
        EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});
        struct stat info {};
        ASSERT_EQ(stat(programFile(kLibrary).c_str(), &info), 0);
        // The owner must have all three rights, and the group and others must not write; their
        // other bits are masked out. Thus 0755 gives 0700 and passes, while 0775 gives 0720 and
        // fails.
        EXPECT_EQ(info.st_mode & (S_IRWXU | S_IWGRP | S_IWOTH), S_IRWXU);
        EXPECT_TRUE(box.shown.empty());
    }
    // Without this check the loop below would pass on an empty list. It covers the requests of all
    // four cases, for records and signatures as well as files.
    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.userAgent, "myftp01") << request.path.toStdString();
    }
    EXPECT_EQ(server.requests().front().path, "/Download.txt");
}

TEST_F(UpdateDownload, NeverInstallsAFileWhoseSignatureFails) {
    const std::string previous = "the installed library";
    const std::string content = sampleContent(900, 'c');
    struct Case {
        const char* what;
        std::function<void(UpdateSite&)> spoil;
        std::vector<Shown> expected;
    };
    // The expected boxes separate two kinds of failure. A signature that arrives whole but does
    // not match is refused without a box; one that is missing or has 63 of its 64 bytes counts as
    // a failed download and is reported.
    const std::vector<Case> cases = {
        {"the content was changed after signing",
         [&](UpdateSite&) {
             std::string changed = content;
             // Changes one bit and keeps the size, so the version record still matches and only
             // the signature can tell.
             changed[450] ^= 0x01;
             server.put(sitePath(kLibrary + ".new"), {scrambled(changed, kTestScrambleKey), {}});
         },
         {}},
        {"another key signed it",
         [&](UpdateSite&) {
             // The temporary key signs the right content, so the signer is all that is wrong.
             server.put(sitePath(kLibrary + ".sig"), {SigningKey().sign(content), {}});
         },
         {}},
        {"the signature is over the scrambled bytes",
         [&](UpdateSite&) {
             const QByteArray onSite = scrambled(content, kTestScrambleKey);
             server.put(sitePath(kLibrary + ".sig"), {key.sign(onSite.toStdString()), {}});
         },
         {}},
        {"the site was scrambled with another key",
         [](UpdateSite& settings) { settings.scrambleKey[3] ^= 0x0100; },
         {}},
        {"no public key is configured", [](UpdateSite& settings) { settings.publicKey = {}; }, {}},
        {"the signature is cut short",
         [&](UpdateSite&) {
             server.put(sitePath(kLibrary + ".sig"), {key.sign(content).left(63), {}});
         },
         {kDownloadFailedBox}},
        {"the signature is missing",
         [&](UpdateSite&) { server.remove(sitePath(kLibrary + ".sig")); },
         {kDownloadFailedBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("program/" + kLibrary, previous);
        publish(kLibrary, content);
        UpdateSite settings = site();
        // Runs after publish, so that it overrides the good files, and before CCommon is made, so
        // that changed settings are the ones used.
        c.spoil(settings);
        box.shown.clear();

        CCommon spoiled(settings, programFolder());
        EXPECT_FALSE(spoiled.ReplaceFromSite(update::kLibraryFileName, programFolder()));
        EXPECT_EQ(tree.read("program/" + kLibrary), previous);
        EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});
        EXPECT_EQ(shownBy(box), c.expected);
    }
}

TEST_F(UpdateDownload, AShortDownloadFailsAndLeavesNothing) {
    const std::string previous = "the installed library";
    const std::string announced = sampleContent(1000, 's');
    // Cut to 600 bytes, while the version record and the signature still belong to all 1,000.
    const QByteArray delivered = scrambled(announced, kTestScrambleKey).left(600);
    struct Case {
        const char* what;
        std::optional<qint64> contentLength;
    };
    // In the first case the HTTP answer is complete in itself, and only the size in the version
    // record shows that 400 bytes are missing. In the second the connection closes before the
    // announced length is reached.
    const std::vector<Case> cases = {
        {"a complete answer of 600 bytes", std::nullopt},
        {"an answer announcing 1,000 bytes that ends after 600", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("program/" + kLibrary, previous);
        publish(kLibrary, announced);
        // Replaces the complete file that publish has just put there.
        server.put(sitePath(kLibrary + ".new"), {delivered, c.contentLength});
        box.shown.clear();

        EXPECT_FALSE(common().ReplaceFromSite(update::kLibraryFileName, programFolder()));
        EXPECT_EQ(tree.read("program/" + kLibrary), previous);
        EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});
        EXPECT_EQ(shownBy(box), std::vector<Shown>{kDownloadFailedBox});
    }
}

TEST_F(UpdateDownload, WhatTheSiteLacksIsADownloadFailure) {
    const std::string previous = "the installed updater";
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"no Download.txt", [&] { server.remove("/Download.txt"); }},
        {"no version record", [&] { server.remove(sitePath(kUpdater + "Ver.txt")); }},
        {"a version record of 107 bytes",
         [&] {
             // The size in bytes 96 to 99 is still present in these 107 bytes, so the record has
             // to be refused for its length.
             server.put(sitePath(kUpdater + "Ver.txt"), {versionRecord(10).left(107), {}});
         }},
        {"no scrambled file", [&] { server.remove(sitePath(kUpdater + ".new")); }},
        {"a download folder that is no web address",
         [&] {
             // The address names the test's own folder, which exists, so it must be refused for
             // its scheme.
             server.put("/Download.txt",
                        {utf16le(QStringLiteral("file://") + QString::fromStdString(tree.native()) +
                                 QStringLiteral("/")),
                         {}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("program/" + kUpdater, previous);
        // Publishes the complete set again for every case, which undoes what the previous case
        // removed or replaced.
        publish(kUpdater, "#!/bin/sh\n");
        c.spoil();
        box.shown.clear();

        EXPECT_FALSE(common().ReplaceFromSite(update::kUpdaterFileName, programFolder()));
        EXPECT_EQ(tree.read("program/" + kUpdater), previous);
        EXPECT_EQ(programFiles(), std::set<std::string>{kUpdater});
        EXPECT_EQ(shownBy(box), std::vector<Shown>{kDownloadFailedBox});
    }
}

TEST_F(UpdateDownload, DownloadFileKeepsTheBytesAsTheSiteStoresThem) {
    const std::string content = sampleContent(333, 'k');
    publish(kUpdater, content);
    // Both files exist already, and this one is longer than the 333 bytes to come, so an old tail
    // would show if the file were only overwritten from its start.
    tree.file("download/fetchora.part", std::string(5000, 'x'));
    tree.file("download/fetchora.sig", "an earlier signature");

    // The signature goes beside the given path, with .sig in place of .part. The bytes stay
    // scrambled here: undoing that and checking the signature are not part of this call.
    EXPECT_TRUE(
        common().DownloadFile(tree.path("download/fetchora.part"), update::kUpdaterFileName));
    const QByteArray onSite = scrambled(content, kTestScrambleKey);
    EXPECT_EQ(tree.read("download/fetchora.part"), onSite.toStdString());
    EXPECT_EQ(tree.read("download/fetchora.sig"), key.sign(content).toStdString());
    EXPECT_EQ(namesIn(tree.native("download")),
              (std::set<std::string>{"fetchora.part", "fetchora.sig"}));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(UpdateDownload, NoServerMeansNoConnection) {
    tree.file("program/" + kLibrary, "the installed library");
    UpdateSite settings = site();
    // The port was closed just before, so the connection is refused at once instead of running
    // into a timeout.
    settings.baseAddress = QStringLiteral("http://127.0.0.1:%1/").arg(TestSite::closedPort());
    CCommon unreachable(settings, programFolder());

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(unreachable.ReplaceFromSite(update::kLibraryFileName, programFolder()));
    // A refused connection has to be reported promptly; ten seconds leave room for a slow machine.
    EXPECT_LT(clock.elapsed(), 10'000);
    EXPECT_EQ(shownBy(box), std::vector<Shown>{kNoConnectionBox});
    EXPECT_EQ(tree.read("program/" + kLibrary), "the installed library");
    EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});

    box.shown.clear();
    // The updater takes the same way: one box, and nothing new in the program folder.
    EXPECT_FALSE(unreachable.DownloadUpdater());
    EXPECT_EQ(shownBy(box), std::vector<Shown>{kNoConnectionBox});
    EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});
}

TEST_F(UpdateDownload, TheDownloadFolderAddressEndsAt261CharactersOrAtANul) {
    const std::string content = sampleContent(64, 'f');
    const QString start = server.address();
    // A folder address of exactly 261 characters on the site.
    const QString folderName(261 - static_cast<int>(start.size()) - 1, QLatin1Char('d'));
    const QString folder = start + folderName + QStringLiteral("/");
    ASSERT_EQ(folder.size(), 261);
    struct Case {
        const char* what;
        QByteArray downloadText;
    };
    // Both texts go on after the address, once at the length limit and once behind a NUL. Taking
    // any of that text along would lead to a path that the site does not have.
    const std::vector<Case> cases = {
        {"more text after 261 characters", utf16le(folder + QStringLiteral("zzzz"))},
        {"a NUL after the address",
         utf16le(folder) + QByteArray(2, '\0') + utf16le(QStringLiteral("zz"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("program/" + kLibrary, "previous");
        publish(kLibrary, content);
        const QByteArray prefix = "/" + folderName.toUtf8() + "/";
        // Points away from /files/, where publish has put its copies. The three files below must
        // therefore be found under the long folder name.
        server.put("/Download.txt", {c.downloadText, {}});
        server.put(prefix + "libVimoModuleVer.txt", {versionRecord(64), {}});
        server.put(prefix + "libVimoModule.so.new", {scrambled(content, kTestScrambleKey), {}});
        server.put(prefix + "libVimoModule.so.sig", {key.sign(content), {}});

        EXPECT_TRUE(common().ReplaceFromSite(update::kLibraryFileName, programFolder()));
        EXPECT_EQ(tree.read("program/" + kLibrary), content);
        EXPECT_TRUE(box.shown.empty());
    }
}

TEST(CommonInstall, AFailedWriteRestoresThePreviousFile) {
    struct Case {
        const char* what;
        unsigned folderMode;
        std::function<void()> limit; // applied in the installing process only
    };
    // Both cases run as nobody. With 0755 nobody cannot create or rename anything in the folder;
    // with 0777 it can, so the install starts and fails while writing.
    const std::vector<Case> cases = {
        {"the folder is not writable", 0755, [] {}},
        {"the disk takes only part of the new file", 0777,
         [] {
             // Passing the size limit raises SIGXFSZ, which would end the process. With the signal
             // ignored, the write fails with an error that InstallFile can handle.
             std::signal(SIGXFSZ, SIG_IGN);
             // No file may grow beyond 4,096 bytes, while the new library has 65,536.
             const rlimit limit{4096, 4096};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    const std::string previous = "the previous library";
    const std::string bytes = sampleContent(64 * 1024, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        tree.file("program/" + kLibrary, previous);
        tree.setMode("program", c.folderMode);

        // Limits and signal settings cannot be taken back easily, so they are set in the child
        // process and the test program keeps its own.
        EXPECT_TRUE(runWithoutPrivileges([&] {
            c.limit();
            // Negated, because the check has to return true when the installation fails as
            // expected.
            return !update::InstallFile(tree.path("program/" + kLibrary), bytes);
        }));
        EXPECT_EQ(tree.read("program/" + kLibrary), previous);
        // Neither the partly written file nor a backup may remain beside the restored library.
        EXPECT_EQ(namesIn(tree.native("program")), std::set<std::string>{kLibrary});
    }
}

TEST(CommonInstall, ReplacesALinkItselfAndDropsALeftOverBackup) {
    TempTree tree;
    tree.file("elsewhere", "kept");
    // Writing through the link would change the file elsewhere. The checks below want that file
    // untouched and the new bytes at the link's own name.
    tree.link("program/" + kLibrary, tree.native("elsewhere"));
    // Lies where a backup goes, so a leftover must neither stop the install nor survive it.
    tree.file("program/" + kLibrary + ".old", "left over by an interrupted install");

    EXPECT_TRUE(update::InstallFile(tree.path("program/" + kLibrary), "new"));
    EXPECT_EQ(tree.read("program/" + kLibrary), "new");
    EXPECT_EQ(tree.read("elsewhere"), "kept");
    EXPECT_EQ(namesIn(tree.native("program")), std::set<std::string>{kLibrary});
}

TEST_F(UpdateDownload, RecoverLibraryAnsweredNoDownloadsNothing) {
    // A good library is on the site, so a download would succeed; the empty request list below
    // shows that none was tried.
    publish(kLibrary, fileBytes(platform::programFolder() + kLibrary));
    box.answer = platform::MessageAnswer::No;
    core::CVimoLibrary library(programFile(kLibrary));

    EXPECT_FALSE(common().RecoverLibrary(library));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(shownBy(box), (std::vector<Shown>{{u"Error", std::u16string(kRecoverQuestion),
                                                 MessageIcon::Warning, MessageButtons::YesNo}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(programFiles().empty());
}

TEST_F(UpdateDownload, RecoverLibraryInstallsAndBindsTheLibrary) {
    // Uses the real built library, because after the download it must also load and report its
    // version; sample bytes would not do.
    const std::string built = fileBytes(platform::programFolder() + kLibrary);
    // Stops here if the library was not found beside the test program, since fileBytes reports
    // that only as an empty string.
    ASSERT_FALSE(built.empty());
    publish(kLibrary, built);
    box.answer = platform::MessageAnswer::Yes;
    core::CVimoLibrary library(programFile(kLibrary));

    EXPECT_TRUE(common().RecoverLibrary(library));
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(library.VersionText(), u"01.02.00");
    EXPECT_EQ(tree.read("program/" + kLibrary), built);
    EXPECT_EQ(programFiles(), std::set<std::string>{kLibrary});
    // The question is the only box: success is not announced.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, kRecoverQuestion);
    EXPECT_TRUE(library.Unload());
}

TEST_F(UpdateDownload, RecoverLibraryReportsAFailedDownload) {
    // Nothing has been published, so the first request, for Download.txt, already gets a 404.
    // Three boxes follow in this order: the question, the failed download and the failed load.
    box.answer = platform::MessageAnswer::Yes;
    core::CVimoLibrary library(programFile(kLibrary));

    EXPECT_FALSE(common().RecoverLibrary(library));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(shownBy(box), (std::vector<Shown>{
                                {u"Error", std::u16string(kRecoverQuestion), MessageIcon::Warning,
                                 MessageButtons::YesNo},
                                kDownloadFailedBox,
                                {u"Error", std::u16string(kLibraryLoadFailed), MessageIcon::Warning,
                                 MessageButtons::Ok},
                            }));
    EXPECT_TRUE(programFiles().empty());
}

// Waits for a file that a started program writes, up to thirty seconds (a limit against a
// hang, generous for a busy machine).
bool appears(const std::string& path) {
    // 600 rounds of 50 ms make the thirty seconds.
    for (int i = 0; i < 600; ++i) {
        if (access(path.c_str(), F_OK) == 0) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

TEST_F(UpdateDownload, DownloadUpdaterStartsTheSignedUpdaterWithoutArguments) {
    // The stand-in updater writes its argument count into its working folder.
    const std::string script = "#!/bin/sh\necho \"$#\" > started.tmp && mv started.tmp started\n";
    // The script writes to started.tmp and renames it only when it is complete, so the test cannot
    // find "started" while it is still empty.
    publish(kUpdater, script);

    EXPECT_TRUE(common().DownloadUpdater());
    ASSERT_TRUE(appears(programFile("started")));
    // The shell's $# is the number of arguments, so "0" shows that none were passed. Finding the
    // file in the program folder also shows that this was the updater's working folder.
    EXPECT_EQ(tree.read("program/started"), "0\n");
    EXPECT_EQ(tree.read("program/" + kUpdater), script);
    EXPECT_EQ(programFiles(), (std::set<std::string>{kUpdater, "started"}));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(UpdateDownload, DownloadUpdaterNeverStartsAnUnsignedUpdater) {
    publish(kUpdater, "#!/bin/sh\ntouch started\n");
    // A valid signature by the right key, but of another script, so it is the match with the
    // content that must fail.
    server.put(sitePath(kUpdater + ".sig"), {key.sign("#!/bin/sh\necho other\n"), {}});

    EXPECT_FALSE(common().DownloadUpdater());
    // The updater is not even left in the folder, and the refusal shows no box.
    EXPECT_TRUE(programFiles().empty());
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(UpdateDownload, RemoveUpdaterSucceedsOnceTheFileIsGone) {
    tree.file("program/" + kUpdater, "#!/bin/sh\n");
    EXPECT_TRUE(common().RemoveUpdater());
    EXPECT_TRUE(programFiles().empty());
    // Nothing left to delete: the timer keeps retrying.
    EXPECT_FALSE(common().RemoveUpdater());
}

TEST_F(UpdateDownload, RemoveUpdaterFailsWhileTheFileCannotBeDeleted) {
    tree.file("program/" + kUpdater, "#!/bin/sh\n");
    // Deleting a file needs write permission on its folder, not on the file. With 0755 nobody
    // lacks it.
    tree.setMode("program", 0755);
    // The call runs as nobody, because root could delete the file in spite of the mode.
    EXPECT_TRUE(runWithoutPrivileges([&] { return !common().RemoveUpdater(); }));
    EXPECT_EQ(programFiles(), std::set<std::string>{kUpdater});
}

TEST(CommonVersion, OlderLibrariesAreThoseBelow010200) {
    struct Case {
        std::u16string_view version;
        bool old;
    };
    // The results are those of comparing the texts character by character with "01.02.00", not of
    // comparing numbers. "01.02" is a mere beginning of it and so counts as older, while "1.0"
    // counts as newer because "1" sorts after "0".
    const std::vector<Case> cases = {
        {u"01.01.09", true}, {u"01.02.00", false}, {u"01.10.00", false}, {u"", true},
        {u"01.02", true},    {u"01.02.01", false}, {u"00.99.99", true},  {u"1.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCommon::IsLibraryVersionOld(c.version), c.old)
            << std::string(c.version.begin(), c.version.end());
    }
}

TEST(CommonVersion, AnUnboundLibraryWarnsWithEmptyParentheses) {
    RecordingMessageBox box;
    // Never loaded, so it has no version to give and the parentheses in the warning stay empty.
    core::CVimoLibrary unbound("libNoSuchVimoModule.so");
    CCommon::CheckLibraryVersion(unbound);
    EXPECT_EQ(shownBy(box),
              (std::vector<Shown>{
                  {u"警告",
                   u"使用しているVimoModule.dll()では\nこのアプリケーションは正しく動作しない可能"
                   u"性があります\n\n「最新版のダウンロード」から最新のVimoModule.dllを入手してく"
                   u"ださい",
                   MessageIcon::Warning, MessageButtons::Ok}}));
}

TEST(CommonVersion, TheBuiltLibraryIsNotOld) {
    RecordingMessageBox box;
    // Made without a path, unlike the libraries above, so Load looks for the library in its
    // default place.
    core::CVimoLibrary library;
    ASSERT_TRUE(library.Load());
    CCommon::CheckLibraryVersion(library);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(library.Unload());
}

// Two lower-case digits per byte, high half first: 0xF0 gives "f0", and a whole key gives 64
// digits.
std::string hexOf(const std::array<unsigned char, 32>& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST(CommonSettings, TheUpdateSectionOverridesTheBuildDefaults) {
    const UpdateSite defaults = update::DefaultUpdateSite();
    EXPECT_FALSE(defaults.baseAddress.isEmpty());
    EXPECT_EQ(defaults.scrambleKey, platform::defaultScrambleKey());

    std::array<unsigned char, 32> configuredKey{};
    for (std::size_t i = 0; i < configuredKey.size(); ++i) {
        // Runs from 240 down to 240 - 31 * 5 = 85, so all 32 bytes differ and a byte read into the
        // wrong position would show.
        configuredKey[i] = static_cast<unsigned char>(0xF0 - i * 5);
    }
    // 65535 is the largest value a key word can hold; a case below goes one further and must be
    // refused.
    const platform::ScrambleKey configuredWords = {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535};
    struct Case {
        const char* what;
        std::optional<std::string> file;
        QString baseAddress;
        platform::ScrambleKey scrambleKey;
        std::array<unsigned char, 32> publicKey;
    };
    // A value that does not read falls back to its default as a whole: nine or eleven words, an
    // empty word or 65536 discard the entire scramble key, and 63 digits or a "g" the entire
    // public key. The good values also show that the section name ignores case and that spaces
    // around names and words do not matter.
    const std::vector<Case> cases = {
        {"no options file", std::nullopt, defaults.baseAddress, defaults.scrambleKey,
         defaults.publicKey},
        {"no [Update] section", "[Dustra]\nTIMER=1\n", defaults.baseAddress, defaults.scrambleKey,
         defaults.publicKey},
        {"every key set",
         "[Dustra]\nTIMER=1\n[update]\nBaseAddress = http://127.0.0.1:8/site/\n"
         "ScrambleKey=1, 2,3 ,4,5,6,7,8,9,65535\nPublicKey=" +
             hexOf(configuredKey) + "\n",
         QStringLiteral("http://127.0.0.1:8/site/"), configuredWords, configuredKey},
        {"upper-case key digits",
         "[Update]\nPublicKey=" +
             QString::fromStdString(hexOf(configuredKey)).toUpper().toStdString() + "\n",
         defaults.baseAddress, defaults.scrambleKey, configuredKey},
        {"values that do not read",
         "[Update]\nBaseAddress=\nScrambleKey=1,2,3,4,5,6,7,8,9\nPublicKey=" +
             hexOf(configuredKey).substr(1) + "\n",
         defaults.baseAddress, defaults.scrambleKey, defaults.publicKey},
        {"a word too large and a digit that is none",
         "[Update]\nScrambleKey=1,2,3,4,5,6,7,8,9,65536\nPublicKey=" +
             hexOf(configuredKey).substr(1) + "g\n",
         defaults.baseAddress, defaults.scrambleKey, defaults.publicKey},
        {"eleven words", "[Update]\nScrambleKey=1,2,3,4,5,6,7,8,9,10,11\n", defaults.baseAddress,
         defaults.scrambleKey, defaults.publicKey},
        {"an empty word", "[Update]\nScrambleKey=1,2,,4,5,6,7,8,9,10\n", defaults.baseAddress,
         defaults.scrambleKey, defaults.publicKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        if (c.file) {
            // Left out for the first case, so that the path below names a file that does not
            // exist.
            tree.file("Dustra.ini", *c.file);
        }
        const UpdateSite site = update::ConfiguredUpdateSite(tree.path("Dustra.ini"));
        EXPECT_EQ(site.baseAddress, c.baseAddress);
        EXPECT_EQ(site.scrambleKey, c.scrambleKey);
        EXPECT_EQ(site.publicKey, c.publicKey);
    }
}

TEST(CommonSettings, TheOptionsFileIsTheDataFoldersDustraIni) {
    TempTree tree;
    // An address that no other test uses, so it can only have come from this file.
    tree.file("data/Dustra.ini", "[Update]\nBaseAddress=http://127.0.0.1:9/from-data-folder/\n");
    const ScopedEnvironment dataDir("DUSTRA_DATA_DIR", tree.native("data"));
    EXPECT_EQ(update::ConfiguredUpdateSite().baseAddress,
              QStringLiteral("http://127.0.0.1:9/from-data-folder/"));
}

} // namespace
