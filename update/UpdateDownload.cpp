// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateDownload.h"

#include "core/VimoLibrary.h"
#include "dustra/BuildSettings.h"
#include "platform/DataDirectory.h"
#include "platform/EventLog.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/QtText.h"
#include "platform/Scramble.h"
#include "platform/Text.h"
#include "settings/IniFile.h"
#include "settings/Options.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

using platform::toQString;

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr std::u16string_view kErrorCaption = u"Error";
constexpr std::u16string_view kWarningCaption = u"警告";
constexpr std::u16string_view kNoConnectionText = u"インターネットに接続できませんでした";
constexpr std::u16string_view kDownloadFailedText = u"ダウンロードに失敗しました";
constexpr std::u16string_view kRecoverQuestionText =
    u"インターネットに接続して最新のライブラリをダウンロードしますか？";
// The name the user-facing texts give the library, as the binder's own messages do.
constexpr std::u16string_view kLibraryTextName = u"VimoModule.dll";

constexpr const char* kAgentName = "myftp01";
constexpr std::u16string_view kDownloadListName = u"Download.txt";
constexpr std::u16string_view kVersionRecordSuffix = u"Ver.txt";
constexpr std::u16string_view kScrambledSuffix = u".new";
constexpr std::u16string_view kBackupSuffix = u".old";
constexpr std::u16string_view kSignatureSuffix = u".sig";

// Download.txt is read into a buffer of 262 units: at most 524 bytes, a text of up to 261.
constexpr qint64 kDownloadListMaxBytes = 524;
constexpr qsizetype kDownloadFolderMaxLength = 261;
// The library's version text is read into a buffer of 32 units.
constexpr std::size_t kVersionTextMaxLength = 31;

// A transfer that receives nothing for this long counts as a lost connection.
constexpr std::chrono::milliseconds kIdleTimeout{60'000};

// The site's record of one program file. Only the size is read; it lies at bytes 96 to 99,
// little-endian.
struct VersionRecord {
    unsigned char leading[96];
    std::uint32_t fileSize;
    unsigned char trailing[8];
};
static_assert(sizeof(VersionRecord) == 108);
static_assert(offsetof(VersionRecord, fileSize) == 96);
static_assert(offsetof(VersionRecord, trailing) == 100);

// Reads the record's fields from the first 108 bytes of bytes.
VersionRecord readVersionRecord(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    VersionRecord record{};
    std::memcpy(record.leading, data, sizeof record.leading);
    const unsigned char* size = data + offsetof(VersionRecord, fileSize);
    record.fileSize =
        static_cast<std::uint32_t>(size[0]) | (static_cast<std::uint32_t>(size[1]) << 8) |
        (static_cast<std::uint32_t>(size[2]) << 16) | (static_cast<std::uint32_t>(size[3]) << 24);
    std::memcpy(record.trailing, data + offsetof(VersionRecord, trailing), sizeof record.trailing);
    return record;
}

void showError(std::u16string_view text, MessageIcon icon) {
    platform::showMessage({std::u16string(kErrorCaption), std::u16string(text), icon,
                           MessageButtons::Ok, MessageAnswer::Ok});
}

// ---- Fetching from the site ------------------------------------------------------------------

enum class FetchOutcome {
    Done,        // the bytes are there
    Unreachable, // no connection could be made, or it went silent
    Failed,      // the server answered, but not with the file
    OutOfMemory, // the bytes do not fit in memory
};

struct Fetched {
    FetchOutcome outcome = FetchOutcome::Failed;
    QByteArray bytes;
};

// The errors that mean the site could not be reached at all, as opposed to a site that
// answered without the file.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// Only web addresses are fetched: a site's text must not make us read local files.
bool isWebAddress(const QUrl& address) {
    return address.isValid() && !address.host().isEmpty() &&
           (address.scheme() == QLatin1String("http") ||
            address.scheme() == QLatin1String("https"));
}

// An answer whose status is known and not a success carries an error page, not the file.
bool hasFailureStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return false;
    }
    const int code = status.toInt();
    return code < 200 || code > 299;
}

// One request for at most limit bytes of an address, run to its end in a local event loop that
// blocks the caller (user input waits) until the transfer ends or stays silent for
// kIdleTimeout. Reaching the limit ends the transfer: what lies beyond it is never read.
class LimitedTransfer {
public:
    LimitedTransfer(QNetworkAccessManager& manager, const QUrl& address, qint64 limit)
        : reply_(manager.get(requestFor(address))), limit_(limit) {
        idle_.setSingleShot(true);
        idle_.setInterval(kIdleTimeout);
    }

    Fetched run() {
        QEventLoop loop;
        QObject::connect(reply_.get(), &QNetworkReply::readyRead, &loop, [this] {
            idle_.start();
            take();
        });
        QObject::connect(reply_.get(), &QNetworkReply::downloadProgress, &idle_,
                         [this] { idle_.start(); });
        QObject::connect(&idle_, &QTimer::timeout, reply_.get(), [this] {
            timedOut_ = true;
            reply_->abort();
        });
        QObject::connect(reply_.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        idle_.start();
        if (!reply_->isFinished()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        take();
        return {outcome(), bytes_};
    }

private:
    static QNetworkRequest requestFor(const QUrl& address) {
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kAgentName));
        return request;
    }

    // Reads what has arrived, up to the limit; an error page is dropped unread.
    void take() {
        if (limitReached_ || failureStatus_ || timedOut_ || outOfMemory_) {
            return;
        }
        if (hasFailureStatus(*reply_)) {
            failureStatus_ = true;
            reply_->abort();
            return;
        }
        try {
            bytes_ += reply_->read(limit_ - bytes_.size());
        } catch (const std::bad_alloc&) {
            // Caught here: an exception must not pass through the event loop.
            outOfMemory_ = true;
            reply_->abort();
            return;
        }
        if (bytes_.size() >= limit_) {
            limitReached_ = true;
            reply_->abort();
        }
    }

    FetchOutcome outcome() const {
        if (outOfMemory_) {
            return FetchOutcome::OutOfMemory;
        }
        if (limitReached_) {
            return FetchOutcome::Done;
        }
        if (timedOut_ || isConnectionFailure(reply_->error())) {
            return FetchOutcome::Unreachable;
        }
        return reply_->error() == QNetworkReply::NoError && !failureStatus_ ? FetchOutcome::Done
                                                                            : FetchOutcome::Failed;
    }

    std::unique_ptr<QNetworkReply> reply_;
    qint64 limit_;
    QByteArray bytes_;
    QTimer idle_;
    bool limitReached_ = false;
    bool failureStatus_ = false;
    bool timedOut_ = false;
    bool outOfMemory_ = false;
};

Fetched fetch(QNetworkAccessManager& manager, const QUrl& address, qint64 limit) {
    if (!isWebAddress(address)) {
        return {};
    }
    return LimitedTransfer(manager, address, limit).run();
}

enum class DownloadFailure { None, NoConnection, Failed, OutOfMemory };

struct SiteFile {
    QByteArray content; // scrambled, exactly as the site stores it
    QByteArray signature;
};

// The download folder's address: the UTF-16LE text of Download.txt up to its first NUL, cut
// after 261 characters.
QString downloadFolderOf(const QByteArray& bytes) {
    QString text;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
        if (unit == u'\0' || text.size() == kDownloadFolderMaxLength) {
            break;
        }
        text.append(QChar(unit));
    }
    return text;
}

// The name up to its first ".": the version record of "libVimoModule.so" is
// "libVimoModuleVer.txt".
std::u16string_view stemOf(std::u16string_view name) { return name.substr(0, name.find(u'.')); }

QUrl addressIn(const QString& folder, std::u16string_view name, std::u16string_view suffix) {
    return QUrl(folder + toQString(name) + toQString(suffix));
}

DownloadFailure fetchSiteFile(const QString& baseAddress, std::u16string_view name,
                              SiteFile& file) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    const Fetched list =
        fetch(manager, QUrl(baseAddress + toQString(kDownloadListName)), kDownloadListMaxBytes);
    if (list.outcome == FetchOutcome::Unreachable) {
        return DownloadFailure::NoConnection;
    }
    if (list.outcome != FetchOutcome::Done) {
        return DownloadFailure::Failed;
    }
    const QString folder = downloadFolderOf(list.bytes);

    const auto recordSize = static_cast<qint64>(sizeof(VersionRecord));
    const Fetched record =
        fetch(manager, addressIn(folder, stemOf(name), kVersionRecordSuffix), recordSize);
    if (record.outcome != FetchOutcome::Done || record.bytes.size() < recordSize) {
        return DownloadFailure::Failed;
    }
    const qint64 fileSize = readVersionRecord(record.bytes).fileSize;

    const Fetched content = fetch(manager, addressIn(folder, name, kScrambledSuffix), fileSize);
    if (content.outcome == FetchOutcome::OutOfMemory) {
        return DownloadFailure::OutOfMemory;
    }
    if (content.outcome != FetchOutcome::Done || content.bytes.size() < fileSize) {
        return DownloadFailure::Failed;
    }

    const auto signatureSize = static_cast<qint64>(crypto_sign_BYTES);
    const Fetched signature =
        fetch(manager, addressIn(folder, name, kSignatureSuffix), signatureSize);
    if (signature.outcome != FetchOutcome::Done || signature.bytes.size() != signatureSize) {
        return DownloadFailure::Failed;
    }
    file.content = content.bytes;
    file.signature = signature.bytes;
    return DownloadFailure::None;
}

// ---- Local files -----------------------------------------------------------------------------

// Creates the file at path (which must not exist) holding bytes, flushed to disk when asked.
// Returns 0 or the errno of the failed step; a file it created but could not complete is
// removed again.
int writeNewFile(const std::string& path, std::string_view bytes, mode_t mode, bool flush) {
    platform::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.isOpen()) {
        return errno;
    }
    int error = platform::writeAll(fd.get(), bytes);
    if (error == 0 && flush && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (!fd.closeChecked() && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
    }
    return error;
}

// Replaces the file at path: removes what is there, then writes bytes anew.
int replaceWith(const std::string& path, std::string_view bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    return writeNewFile(path, bytes, 0600, false);
}

// Makes a finished rename in folder durable; a failure only loses that guarantee.
void flushFolder(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    platform::FileDescriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) {
        ::fsync(fd.get());
    }
}

void removeIfPresent(std::u16string_view path) {
    if (const auto native = platform::nativePath(path)) {
        ::unlink(native->c_str());
    }
}

std::string_view bytesOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

bool isAllZero(const std::array<unsigned char, 32>& key) {
    for (const unsigned char byte : key) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

// Whether signature is the key's detached Ed25519 signature over content. Without a key
// nothing is accepted.
bool isSignedBy(std::string_view content, std::string_view signature,
                const std::array<unsigned char, 32>& publicKey) {
    if (signature.size() != crypto_sign_BYTES || isAllZero(publicKey) || sodium_init() < 0) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(content.data()),
                                       content.size(), publicKey.data()) == 0;
}

// The largest file a version record can announce.
constexpr std::size_t kMaxProgramFileSize = 0xFFFFFFFFu;

// The descrambled content of the downloaded file, or nothing when it cannot be read.
std::optional<std::string> readDescrambled(std::u16string_view scrambledPath,
                                           const platform::ScrambleKey& key) {
    const auto native = platform::nativePath(scrambledPath);
    std::string bytes;
    const int error =
        native ? platform::readRegularFile(*native, bytes, kMaxProgramFileSize) : ENAMETOOLONG;
    if (error != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, scrambledPath, error);
        return std::nullopt;
    }
    platform::descramble(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), 0, key);
    return bytes;
}

std::optional<std::string> readSignature(std::u16string_view path) {
    const auto native = platform::nativePath(path);
    std::string bytes;
    const int error =
        native ? platform::readRegularFile(*native, bytes, crypto_sign_BYTES) : ENAMETOOLONG;
    if (error != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path, error);
        return std::nullopt;
    }
    return bytes;
}

// Descrambles the downloaded file and installs it as target when the site's signature holds
// for the descrambled bytes.
bool installIfSigned(std::u16string_view target, std::u16string_view scrambledPath,
                     std::u16string_view signaturePath, const UpdateSite& site) {
    const auto content = readDescrambled(scrambledPath, site.scrambleKey);
    if (!content) {
        return false;
    }
    const auto signature = readSignature(signaturePath);
    if (!signature) {
        return false;
    }
    if (!isSignedBy(*content, *signature, site.publicKey)) {
        // Not the maker's file: changed on the way or on the site, or a key that does not fit.
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, target);
        return false;
    }
    return InstallFile(target, *content);
}

std::u16string withTrailingSeparator(std::u16string_view folder) {
    std::u16string text(folder);
    if (!text.empty() && text.back() != platform::kSeparator) {
        text += platform::kSeparator;
    }
    return text;
}

// ---- The [Update] section --------------------------------------------------------------------

constexpr std::u16string_view kBaseAddressKey = u"BaseAddress";
constexpr std::u16string_view kScrambleKeyKey = u"ScrambleKey";
constexpr std::u16string_view kPublicKeyKey = u"PublicKey";

std::u16string_view trimmedBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Ten decimal words of 0 to 65535, separated by commas (blanks around a word are allowed).
std::optional<platform::ScrambleKey> parseScrambleKey(std::u16string_view text) {
    platform::ScrambleKey key{};
    std::size_t count = 0;
    for (;;) {
        const std::size_t comma = text.find(u',');
        const auto word = platform::decimalValue(trimmedBlanks(text.substr(0, comma)));
        if (!word || *word > 0xFFFF || count == key.size()) {
            return std::nullopt;
        }
        key[count++] = static_cast<std::uint16_t>(*word);
        if (comma == std::u16string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (count != key.size()) {
        return std::nullopt;
    }
    return key;
}

int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// 64 hexadecimal digits, two per byte.
std::optional<std::array<unsigned char, 32>> parsePublicKey(std::u16string_view text) {
    std::array<unsigned char, 32> key{};
    if (text.size() != key.size() * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

// Applies one key of the section: a value that does not read keeps the default, and is logged
// so that a mistyped setting can be found.
template <typename Value, typename Parse>
void applySetting(const settings::CIniFile& file, std::u16string_view key, Parse parse,
                  Value& target) {
    const auto text = file.GetString(kUpdateSection, key);
    if (!text) {
        return;
    }
    if (const auto value = parse(*text)) {
        target = *value;
        return;
    }
    DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, key);
}

std::optional<QString> parseBaseAddress(std::u16string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return toQString(text);
}

std::u16string oldLibraryWarningText(std::u16string_view versionText) {
    std::u16string text = u"使用している";
    text += kLibraryTextName;
    text += u"(";
    text += versionText;
    text += u")では\nこのアプリケーションは正しく動作しない可能性があります\n\n「最新版のダウン"
            u"ロード」から最新の";
    text += kLibraryTextName;
    text += u"を入手してください";
    return text;
}

bool makeOwnerExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 &&
           ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IXUSR) == 0;
}

// Starts the installed updater on its own, without arguments, in the program's folder.
bool startUpdater(std::u16string_view path, std::u16string_view folder) {
    const auto nativeProgram = platform::nativePath(path);
    const auto nativeFolder = platform::nativePath(folder);
    if (!nativeProgram || !nativeFolder) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
        return false;
    }
    if (!makeOwnerExecutable(*nativeProgram)) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path, errno);
        return false;
    }
    if (!QProcess::startDetached(QFile::decodeName(QByteArray::fromStdString(*nativeProgram)), {},
                                 QFile::decodeName(QByteArray::fromStdString(*nativeFolder)))) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, path);
        return false;
    }
    return true;
}

} // namespace

UpdateSite DefaultUpdateSite() {
    UpdateSite site;
    site.baseAddress = QString::fromUtf8(DUSTRA_UPDATE_BASE_ADDRESS);
    site.scrambleKey = platform::defaultScrambleKey();
    if (const auto key = parsePublicKey(platform::fromUtf8(DUSTRA_UPDATE_PUBLIC_KEY))) {
        site.publicKey = *key;
    }
    return site;
}

UpdateSite ConfiguredUpdateSite() {
    const auto path = platform::DataPath(settings::kOptionsFileName, 3);
    return path ? ConfiguredUpdateSite(*path) : DefaultUpdateSite();
}

UpdateSite ConfiguredUpdateSite(std::u16string_view optionsPath) {
    UpdateSite site = DefaultUpdateSite();
    settings::CIniFile file;
    if (file.Load(optionsPath) != settings::CIniFile::LoadStatus::Read) {
        return site;
    }
    applySetting(file, kBaseAddressKey, parseBaseAddress, site.baseAddress);
    applySetting(file, kScrambleKeyKey, parseScrambleKey, site.scrambleKey);
    applySetting(file, kPublicKeyKey, parsePublicKey, site.publicKey);
    return site;
}

bool InstallFile(std::u16string_view target, std::string_view bytes) {
    const std::u16string backupPath = std::u16string(target) + std::u16string(kBackupSuffix);
    const auto native = platform::nativePath(target);
    const auto backup = platform::nativePath(backupPath);
    if (!native || !backup) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, target);
        return false;
    }
    struct stat info {};
    const bool hadPrevious = ::lstat(native->c_str(), &info) == 0;
    if (hadPrevious && ::rename(native->c_str(), backup->c_str()) != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, target, errno);
        return false;
    }
    if (const int error = writeNewFile(*native, bytes, 0755, true); error != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, target, error);
        if (hadPrevious && ::rename(backup->c_str(), native->c_str()) != 0) {
            // The previous file survives only as ".old": it must not be removed.
            DUSTRA_EVENT_LOG(platform::kEventError, 1, 0, backupPath, errno);
        }
        return false;
    }
    // Also drops a ".old" an interrupted earlier install left behind.
    ::unlink(backup->c_str());
    flushFolder(*native);
    return true;
}

CCommon::CCommon(UpdateSite site, std::u16string programFolder)
    : site_(std::move(site)), programFolder_(std::move(programFolder)) {}

std::u16string CCommon::programFolder() const {
    if (!programFolder_.empty()) {
        return withTrailingSeparator(programFolder_);
    }
    return platform::DataPath(std::u16string_view{},
                              static_cast<int>(platform::DataPathMode::ProgramFolder))
        .value_or(std::u16string());
}

bool CCommon::DownloadFile(std::u16string_view localPath, std::u16string_view name) {
    SiteFile file;
    switch (fetchSiteFile(site_.baseAddress, name, file)) {
    case DownloadFailure::None:
        break;
    case DownloadFailure::NoConnection:
        showError(kNoConnectionText, MessageIcon::Error);
        return false;
    case DownloadFailure::Failed:
        showError(kDownloadFailedText, MessageIcon::Error);
        return false;
    case DownloadFailure::OutOfMemory:
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, name, ENOMEM);
        return false;
    }

    const std::u16string signaturePath = std::u16string(platform::folderOf(localPath)) +
                                         std::u16string(name) + std::u16string(kSignatureSuffix);
    const auto native = platform::nativePath(localPath);
    const auto nativeSignature = platform::nativePath(signaturePath);
    int error =
        native && nativeSignature ? replaceWith(*native, bytesOf(file.content)) : ENAMETOOLONG;
    if (error == 0) {
        error = replaceWith(*nativeSignature, bytesOf(file.signature));
        if (error != 0) {
            ::unlink(native->c_str());
        }
    }
    if (error != 0) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, localPath, error);
        showError(kDownloadFailedText, MessageIcon::Error);
        return false;
    }
    return true;
}

bool CCommon::ReplaceFromSite(std::u16string_view name, std::u16string_view folder) {
    const std::u16string target = withTrailingSeparator(folder) + std::u16string(name);
    const std::u16string scrambled = target + std::u16string(kScrambledSuffix);
    const std::u16string signaturePath = target + std::u16string(kSignatureSuffix);

    const bool installed =
        DownloadFile(scrambled, name) && installIfSigned(target, scrambled, signaturePath, site_);
    removeIfPresent(scrambled);
    removeIfPresent(signaturePath);
    return installed;
}

bool CCommon::RecoverLibrary(core::CVimoLibrary& library) {
    const platform::MessageRequest question{
        std::u16string(kErrorCaption), std::u16string(kRecoverQuestionText), MessageIcon::Warning,
        MessageButtons::YesNo, MessageAnswer::Yes};
    if (platform::showMessage(question) != MessageAnswer::Yes) {
        return false;
    }
    const std::u16string folder = programFolder();
    if (folder.empty() || !ReplaceFromSite(kLibraryFileName, folder)) {
        showError(core::CVimoLibrary::kLoadFailedText, MessageIcon::Warning);
        return false;
    }
    return library.Load();
}

bool CCommon::DownloadUpdater() {
    const std::u16string folder = programFolder();
    if (folder.empty()) {
        DUSTRA_EVENT_LOG(platform::kEventError, 0, 0, kUpdaterFileName);
        return false;
    }
    if (!ReplaceFromSite(kUpdaterFileName, folder)) {
        return false;
    }
    return startUpdater(folder + std::u16string(kUpdaterFileName), folder);
}

bool CCommon::RemoveUpdater() {
    const std::u16string folder = programFolder();
    return !folder.empty() && platform::removeFile(folder + std::u16string(kUpdaterFileName));
}

bool CCommon::IsLibraryVersionOld(std::u16string_view versionText) {
    return versionText.substr(0, kVersionTextMaxLength) < kExpectedLibraryVersion;
}

void CCommon::CheckLibraryVersion(core::CVimoLibrary& library) {
    const std::u16string version = library.VersionText().substr(0, kVersionTextMaxLength);
    if (!IsLibraryVersionOld(version)) {
        return;
    }
    platform::showMessage({std::u16string(kWarningCaption), oldLibraryWarningText(version),
                           MessageIcon::Warning, MessageButtons::Ok, MessageAnswer::Ok});
}

} // namespace update
