/*
 * Carries packets over a serial port, one RTU frame for each. The port list is filled first, since
 * opening takes an index into it; the line settings stay in the port object and apply to later
 * reopens too. Outgoing packets are framed with the configured address, and incoming bytes pass
 * through the splitter, which keeps a partial frame until later reads complete it.
 */
#include "link/link_com.h"
#include "link/modbus_tunnel.h"

#include <QSerialPortInfo>

#include <cstring>
#include <optional>

namespace {

constexpr int WRITE_WAIT_MS = 10;

// Built on first use and shared by every link_com; an empty optional means the system's ports are
// listed.
std::optional<QVector<link_com::port_entry>>& port_override()
{
    static std::optional<QVector<link_com::port_entry>> list;
    return list;
}

} // namespace

link_com::link_com() : link_base(1), frames(modbus_tunnel::form_t::RTU, address)
{
}

link_com::~link_com()
{
    if (port.isOpen())
        port.close();
}

void link_com::set_port_list_override(const QVector<port_entry>& list)
{
    port_override() = list;
}

void link_com::clear_port_list_override()
{
    port_override().reset();
}

QStringList link_com::list_devices()
{
    // The strings are returned in the order of ports, so a row's number is the index open takes.
    ports.clear();
    if (port_override()) {
        ports = *port_override();
    } else {
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : infos)
            ports.append({info.portName(), info.description()});
    }
    QStringList out;
    for (const port_entry& p : ports)
        out << QStringLiteral("%1: %2").arg(p.name, p.description);
    return out;
}

void link_com::configure(const void* record, uint8_t size)
{
    // A record of any other size leaves all settings as they were.
    if (!record || size != sizeof(serial_settings_record))
        return;
    serial_settings_record s;
    std::memcpy(&s, record, sizeof(s));

    port.setBaudRate(qint32(s.baud_rate), QSerialPort::AllDirections);
    // Indexes of the panel's boxes, not Qt's enum values.
    switch (s.parity) {
    case 0: port.setParity(QSerialPort::NoParity); break;
    case 1: port.setParity(QSerialPort::EvenParity); break;
    case 2: port.setParity(QSerialPort::OddParity); break;
    default: break;
    }
    switch (s.stop_bits) {
    case 0: port.setStopBits(QSerialPort::OneStop); break;
    case 1: port.setStopBits(QSerialPort::TwoStop); break;
    case 2: port.setStopBits(QSerialPort::OneAndHalfStop); break;
    default: break;
    }
    port.setDataBits(QSerialPort::Data8);
    port.setFlowControl(QSerialPort::NoFlowControl);
    address = s.address;
    // The splitter gets the same address that send puts into its frames.
    frames.configure(modbus_tunnel::form_t::RTU, address);
}

bool link_com::open(uint8_t n)
{
    // An index out of range is refused before the current connection is touched.
    if (int(n) >= ports.size())
        return false;
    if (port.isOpen()) {
        port.close();
        closed = 1;
    }
#ifndef Q_OS_WIN
    // POSIX termios has no 1.5 stop bits.
    if (port.stopBits() == QSerialPort::OneAndHalfStop)
        return false;
#endif
    port.setPortName(ports[n].name);
    // Bytes held from the previous connection must not be joined to the first ones of the new.
    frames.clear();
    if (!port.open(QIODevice::ReadWrite))
        return false;
    closed = 0;
    attempt_made();
    return true;
}

void link_com::recover()
{
    // A removed adapter leaves a resource error; the port keeps its name and
    // line settings for the reopen.
    if (closed || (port.isOpen() && port.error() != QSerialPort::ResourceError) || !attempt_due())
        return;
    if (port.isOpen())
        port.close();
    port.clearError();
    frames.clear();
    // The result is not needed: after a failure the port is not open while closed stays 0, so the
    // next due call tries again.
    port.open(QIODevice::ReadWrite);
}

bool link_com::close()
{
    if (port.isOpen())
        port.close();
    closed = 1;
    frames.clear();
    return true;
}

bool link_com::send(const uint8_t* packet, uint8_t length)
{
    if (int(length) > modbus_tunnel::RTU_MAX_PACKET || !port.isOpen())
        return false;
    uint8_t frame[modbus_tunnel::MAX_FRAME];
    const int n = modbus_tunnel::build_rtu(address, packet, length, frame);
    if (port.write(reinterpret_cast<const char*>(frame), n) != n)
        return false;
    // True means the port took the whole frame; what has not left within this wait stays in its
    // buffer.
    port.waitForBytesWritten(WRITE_WAIT_MS);
    return true;
}

uint8_t link_com::receive(uint8_t* buffer)
{
    if (!port.isOpen())
        return 0;
    // The read takes only what has already arrived, so a quiet line does not hold up the tick.
    const int n = frames.receive(buffer, [this](uint8_t* chunk, int room) {
        return port.read(reinterpret_cast<char*>(chunk), room);
    });
    return n > 0 ? uint8_t(n) : 0;
}

bool link_com::frame_pending() const
{
    // Checks the port as receive does, which returns 0 on a closed port even with a frame held.
    return port.isOpen() && frames.frame_ready();
}

int link_com::max_packet() const
{
    return modbus_tunnel::RTU_MAX_PACKET;
}

int link_com::max_answer() const
{
    return modbus_tunnel::max_answer(modbus_tunnel::form_t::RTU);
}
