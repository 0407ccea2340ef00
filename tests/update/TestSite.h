// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP server on 127.0.0.1 standing in for the download site: it serves the files of a
// map by path, answers 404 for anything else, and records every request. It runs on the
// calling thread, so it answers while that thread waits in an event loop (as a blocking
// download does).
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <map>
#include <optional>
#include <vector>

namespace testing_support {

class TestSite {
public:
    struct File {
        QByteArray body;
        // The Content-Length to announce when it differs from the body's: the connection
        // closes after the body, so the answer ends short.
        std::optional<qint64> announcedLength;
    };
    struct Request {
        QByteArray path;
        QByteArray userAgent;
    };

    TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    // "http://127.0.0.1:<port>/"
    QString address() const;
    quint16 port() const { return server_.serverPort(); }

    // path starts with "/".
    void put(const QByteArray& path, File file) { files_[path] = std::move(file); }
    void remove(const QByteArray& path) { files_.erase(path); }

    const std::vector<Request>& requests() const { return requests_; }

    // A port on 127.0.0.1 that nothing listens on.
    static quint16 closedPort();

private:
    void accept();
    QByteArray answer(const QByteArray& head);

    QTcpServer server_;
    std::map<QByteArray, File> files_;
    std::vector<Request> requests_;
};

} // namespace testing_support
