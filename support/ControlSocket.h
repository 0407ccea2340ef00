// The updater's requests to the running program, "End" and "Reload", over a local socket that
// only the user's own processes can reach: the socket lies in a folder private to the user and
// every peer's uid is checked. Any other text, or a request from another user, does nothing.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

namespace support {

class ControlSocket {
public:
    enum class Request { None, End, Reload };
    // The request a message's UTF-16 text asks for: its first two characters compared with
    // those of "End" and "Reload", ignoring the case of ASCII letters.
    static Request RequestOf(std::u16string_view text);

    struct Hooks {
        std::function<void()> end;
        std::function<void()> reload;
    };
    explicit ControlSocket(Hooks hooks);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens at the user's socket; false when it cannot.
    bool Listen();
    // The socket's full path, for the updater (and tests).
    QString socketPath() const;

private:
    Hooks hooks_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace support
