#include "link/link_eth.h"
#include "link/modbus_tunnel.h"

#include <cstring>

namespace {
constexpr int WRITE_WAIT_MS = 10;
constexpr uint32_t PROTOCOL_RTU = 0;
constexpr uint32_t PROTOCOL_MBAP = 1;
} // namespace

link_eth::link_eth() : link_base(2), frames(form(), address)
{
    // Every packet goes at once: with Nagle's algorithm a request sent while
    // the last one is still unacknowledged waits for the device's delayed ACK
    // and the ticks' requests reach it in bursts. Qt sets the option only on
    // a native socket, so it is set as each connection (open or reopen) is made.
    QObject::connect(&socket, &QAbstractSocket::connected, &socket,
                     [this] { socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
}

link_eth::~link_eth() = default;

QStringList link_eth::list_devices()
{
    return {};
}

void link_eth::configure(const void* record, uint8_t size)
{
    if (!record || size != sizeof(ethernet_settings_record))
        return;
    ethernet_settings_record s;
    std::memcpy(&s, record, sizeof(s));
    host = QHostAddress((quint32(s.ip[0]) << 24) | (quint32(s.ip[1]) << 16)
                        | (quint32(s.ip[2]) << 8) | quint32(s.ip[3]));
    port = s.port;
    protocol = s.protocol;
    address = s.address;
    frames.configure(form(), address);
}

bool link_eth::open(uint8_t)
{
    // abort, not close: close would linger until pending bytes are flushed.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    socket.connectToHost(host, port, QIODevice::ReadWrite);
    closed = 0;
    transaction_id = 0;
    frames.clear();
    attempt_made();
    return true;
}

void link_eth::recover()
{
    // A refused, failed or dropped connection leaves the socket unconnected;
    // one still connecting is left to finish.
    if (closed || socket.state() != QAbstractSocket::UnconnectedState || !attempt_due())
        return;
    socket.abort();
    socket.connectToHost(host, port, QIODevice::ReadWrite);
    transaction_id = 0;
    frames.clear();
}

bool link_eth::close()
{
    socket.close();
    closed = 1;
    frames.clear();
    return true;
}

bool link_eth::send(const uint8_t* packet, uint8_t length)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    uint8_t frame[modbus_tunnel::MAX_FRAME];
    int n = 0;
    if (protocol == PROTOCOL_RTU)
        n = modbus_tunnel::build_rtu(address, packet, length, frame);
    else if (protocol == PROTOCOL_MBAP)
        n = modbus_tunnel::build_mbap(transaction_id, address, packet, length, frame);
    if (n == 0)
        return false;
    const bool written = socket.write(reinterpret_cast<const char*>(frame), n) == n;
    socket.waitForBytesWritten(WRITE_WAIT_MS);
    if (protocol == PROTOCOL_MBAP)
        ++transaction_id;
    return written;
}

uint8_t link_eth::receive(uint8_t* buffer)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return 0;
    if (protocol != PROTOCOL_RTU && protocol != PROTOCOL_MBAP) {
        uint8_t discard[modbus_tunnel::MAX_READ];
        socket.read(reinterpret_cast<char*>(discard), sizeof(discard));
        frames.clear();
        return 0;
    }
    const int n = frames.receive(buffer, [this](uint8_t* chunk, int room) {
        return socket.read(reinterpret_cast<char*>(chunk), room);
    });
    return n > 0 ? uint8_t(n) : 0;
}

bool link_eth::frame_pending() const
{
    return socket.state() == QAbstractSocket::ConnectedState
        && (protocol == PROTOCOL_RTU || protocol == PROTOCOL_MBAP) && frames.frame_ready();
}

modbus_tunnel::form_t link_eth::form() const
{
    return protocol == PROTOCOL_MBAP ? modbus_tunnel::form_t::MBAP : modbus_tunnel::form_t::RTU;
}

int link_eth::max_packet() const
{
    return protocol == PROTOCOL_MBAP ? modbus_tunnel::MBAP_MAX_PACKET : modbus_tunnel::RTU_MAX_PACKET;
}

int link_eth::max_answer() const
{
    return modbus_tunnel::max_answer(form());
}
