/*
 * Serves the simulated device to TCP clients on the loopback address. Each accepted socket becomes
 * a child of this object and owns its own SimFraming, so requests and answers of different clients
 * never mix. That ownership tree is also the connection list: stop(), active_connections() and
 * release_split() walk it.
 */
#include "SimTcpServer.h"

#include <QHostAddress>

SimTcpServer::SimTcpServer(SimDevice* dev, SimFraming::Form f, uint8_t addr, QObject* parent)
    : QObject(parent), form(f), address(addr), device(dev)
{
    connect(&server, &QTcpServer::newConnection, this, &SimTcpServer::accept);
}

bool SimTcpServer::listen(quint16 on_port)
{
    return server.listen(QHostAddress::LocalHost, on_port);
}

void SimTcpServer::stop()
{
    // Closing the listener leaves accepted sockets connected, so each is aborted as well.
    server.close();
    for (QTcpSocket* s : findChildren<QTcpSocket*>())
        s->abort();
}

int SimTcpServer::active_connections() const
{
    // A disconnected socket remains a child until its deferred deletion runs, hence the state
    // check.
    int n = 0;
    for (QTcpSocket* s : findChildren<QTcpSocket*>())
        if (s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void SimTcpServer::release_split()
{
    for (SimFraming* f : findChildren<SimFraming*>())
        f->release_split();
}

void SimTcpServer::accept()
{
    while (QTcpSocket* s = server.nextPendingConnection()) {
        s->setParent(this);
        ++accepted;
        // As a child of s, the framing cannot outlive the socket its writer captures.
        auto* framing = new SimFraming(device, form, address, [s](const QByteArray& bytes) {
            s->write(bytes);
            s->flush();
        }, s);
        framing->split_delay_ms = split_delay_ms;
        newest = framing;
        connect(framing, &SimFraming::request, this, &SimTcpServer::request);
        connect(framing, &SimFraming::answered, this, &SimTcpServer::answered);
        connect(framing, &SimFraming::answer_held, this, &SimTcpServer::answer_held);
        connect(s, &QTcpSocket::readyRead, framing, [s, framing] { framing->take(s->readAll()); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            ++dropped;
            s->deleteLater();
            emit client_disconnected();
        });
        emit client_connected();
    }
}
