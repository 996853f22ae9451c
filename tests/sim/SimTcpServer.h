#pragma once
#include "SimFraming.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The device on a TCP port of 127.0.0.1, in RTU or MBAP framing. Each
// connection gets its own framing state; settings below apply to new ones.
class SimTcpServer : public QObject
{
    Q_OBJECT
public:
    SimTcpServer(SimDevice* device, SimFraming::Form form, uint8_t address = 1, QObject* parent = nullptr);

    // Listens on 127.0.0.1: a free port, or the given one (to come back on it).
    bool listen(quint16 on_port = 0);
    void stop();
    quint16 port() const { return server.serverPort(); }

    SimFraming::Form form;
    uint8_t address;
    int split_delay_ms = 40;

    int connections() const { return accepted; }
    int disconnections() const { return dropped; }
    int active_connections() const;
    // Framing of the newest connection; null before the first.
    SimFraming* framing() const { return newest; }
    void release_split();

signals:
    void client_connected();
    void client_disconnected();
    void request(const QByteArray& packet);
    void answered(const QByteArray& wire);
    // A joined answer is held back for the next one.
    void answer_held(const QByteArray& wire);

private:
    void accept();

    SimDevice* device;
    QTcpServer server;
    QPointer<SimFraming> newest;
    int accepted = 0;
    int dropped = 0;
};
