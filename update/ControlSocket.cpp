// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/ControlSocket.h"

#include <QFile>
#include <QLocalSocket>
#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace update {
namespace {

// Only the first two characters decide, so a longer message is no use; the bound keeps a
// peer from making the program buffer without end.
constexpr qint64 kMessageLimit = 1024;

char16_t AsciiLower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool BeginsLike(std::u16string_view text, std::u16string_view request) {
    if (text.size() < 2) {
        return false;
    }
    return AsciiLower(text[0]) == AsciiLower(request[0]) &&
           AsciiLower(text[1]) == AsciiLower(request[1]);
}

QString ControlFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return QFile::decodeName(runtime) + QStringLiteral("/dustra");
    }
    return QStringLiteral("/tmp/dustra-%1").arg(geteuid());
}

QString SocketPathIn(const QString& folder) { return folder + QStringLiteral("/control"); }

// Makes the folder when it is missing; uses it only when nobody but us can enter it or
// replace what lies in it.
bool PreparePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool SomeoneListensAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// A crashed run leaves its socket file behind, and binding fails while it exists. Only our own
// socket that nobody listens at any more is removed; anything else stays and blocks listening.
bool ClearStaleSocket(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid() || SomeoneListensAt(path)) {
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool PeerIsSameUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED,
                                     &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == geteuid();
}

std::u16string Utf16LittleEndian(const QByteArray& bytes) {
    std::u16string text;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        const auto low = static_cast<unsigned char>(bytes[at]);
        const auto high = static_cast<unsigned char>(bytes[at + 1]);
        text.push_back(static_cast<char16_t>(low | high << 8));
    }
    return text;
}

} // namespace

ControlSocket::Request ControlSocket::RequestOf(std::u16string_view text) {
    if (BeginsLike(text, u"End")) {
        return Request::End;
    }
    if (BeginsLike(text, u"Reload")) {
        return Request::Reload;
    }
    return Request::None;
}

ControlSocket::ControlSocket(Hooks hooks) : hooks_(std::move(hooks)) {}

ControlSocket::~ControlSocket() = default;

bool ControlSocket::Listen() {
    if (server_ && server_->isListening()) {
        return true;
    }
    const QString folder = ControlFolder();
    const QString path = SocketPathIn(folder);
    if (!PreparePrivateFolder(QFile::encodeName(folder).toStdString()) ||
        !ClearStaleSocket(QFile::encodeName(path).toStdString())) {
        return false;
    }
    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(path)) {
        return false;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                     [this] { acceptPending(); });
    server_ = std::move(server);
    return true;
}

QString ControlSocket::socketPath() const {
    if (server_ && server_->isListening()) {
        return server_->fullServerName();
    }
    return SocketPathIn(ControlFolder());
}

void ControlSocket::acceptPending() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // Checked before anything is read: another user's data is never looked at.
        if (!PeerIsSameUser(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        receive(peer);
    }
}

void ControlSocket::receive(QLocalSocket* peer) {
    auto message = std::make_shared<QByteArray>();
    auto takeAvailable = [peer, message] {
        message->append(peer->read(kMessageLimit - message->size()));
        return message->size() >= kMessageLimit;
    };
    QObject::connect(peer, &QLocalSocket::readyRead, server_.get(),
                     [this, peer, message, takeAvailable] {
                         if (takeAvailable()) {
                             finish(peer, *message);
                         }
                     });
    QObject::connect(peer, &QLocalSocket::disconnected, server_.get(),
                     [this, peer, message, takeAvailable] {
                         takeAvailable();
                         finish(peer, *message);
                     });
}

void ControlSocket::finish(QLocalSocket* peer, const QByteArray& message) {
    QObject::disconnect(peer, nullptr, server_.get(), nullptr);
    peer->abort();
    peer->deleteLater();

    std::function<void()> hook;
    switch (RequestOf(Utf16LittleEndian(message))) {
    case Request::End:
        hook = hooks_.end;
        break;
    case Request::Reload:
        hook = hooks_.reload;
        break;
    case Request::None:
        return;
    }
    if (!hook) {
        return;
    }
    // Queued on the server, so the hook runs with no socket code on the stack and is dropped
    // if the ControlSocket is destroyed first.
    QMetaObject::invokeMethod(server_.get(), std::move(hook), Qt::QueuedConnection);
}

} // namespace update
