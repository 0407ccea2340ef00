// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSite.h"

#include <QTcpSocket>
#include <memory>

namespace testing_support {

namespace {

// The value of a header line of an HTTP request head, or an empty text.
QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    // Splitting at the line feed leaves a carriage return at the end of each line, which trimmed()
    // removes. The first matching line wins.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

} // namespace

TestSite::TestSite() {
    // Port 0 lets the system choose a free port, so test programs can run side by side.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

QString TestSite::address() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort());
}

quint16 TestSite::closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // The port was free for the probe, and closing releases it again, so a connection to it is
    // refused.
    probe.close();
    return port;
}

void TestSite::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A head can arrive in several pieces, so each connection collects its bytes here until
        // the empty line.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            socket->write(answer(received->left(end)));
            // Closes only after the pending bytes are written; with a larger announced length this
            // ends the answer early.
            socket->disconnectFromHost();
        });
    }
}

QByteArray TestSite::answer(const QByteArray& head) {
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /Download.txt HTTP/1.1" splits into three parts, the path being the second. Requests
    // answered with 404 are recorded too.
    const QByteArray path = requestLine.size() > 1 ? requestLine[1] : QByteArray();
    requests_.push_back({path, headerValue(head, "User-Agent")});

    const auto found = files_.find(path);
    if (found == files_.end()) {
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
    }
    const File& file = found->second;
    const qint64 length = file.announcedLength.value_or(file.body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           QByteArray::number(length) + "\r\nConnection: close\r\n\r\n" + file.body;
}

} // namespace testing_support
