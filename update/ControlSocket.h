// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's requests to the running program, "End" and "Reload", over a local socket that
// only the user's own processes can reach: the socket lies in a folder private to the user and
// every peer's uid is checked. Any other text, or a request from another user, does nothing.
//
// Where: $XDG_RUNTIME_DIR/dustra/control, or /tmp/dustra-<uid>/control when XDG_RUNTIME_DIR is
// unset or empty. The folder is created with mode 0700; an existing one is used only when it is
// a real folder (not a link) owned by the effective uid with no group or other permissions.
//
// Framing: one request per connection. The peer writes the request as UTF-16LE text (no
// terminator needed) and closes its end, or shuts down its writing side and waits for the
// program to close the connection. The program reads at most 1 KiB; the request is decided
// from what arrived when the peer closed or when 1 KiB was read, whichever comes first. Only the
// first two characters count; an odd trailing byte is ignored. No answer is sent.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class QLocalSocket;

namespace update {

class ControlSocket {
public:
    enum class Request { None, End, Reload };
    // The request a message's UTF-16 text asks for: its first two characters compared with
    // those of "End" and "Reload", ignoring the case of ASCII letters.
    static Request RequestOf(std::u16string_view text);

    // Called from the event loop of the thread that called Listen, never from inside the
    // socket's own signal handling, so a hook may destroy the ControlSocket.
    struct Hooks {
        std::function<void()> end;
        std::function<void()> reload;
    };
    explicit ControlSocket(Hooks hooks);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens at the user's socket; false when it cannot: the folder is unsafe or cannot be
    // made, something other than our own stale socket lies at the socket's path, or another
    // program of ours is listening there already.
    bool Listen();
    // The socket's full path, for the updater (and tests).
    QString socketPath() const;

private:
    void acceptPending();
    void receive(QLocalSocket* peer);
    void finish(QLocalSocket* peer, const QByteArray& message);

    Hooks hooks_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace update
