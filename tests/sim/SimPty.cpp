/*
 * Runs a simulated device at the master end of a pseudo-terminal. The notifier reports waiting
 * bytes, read_master hands them to the RTU framing, and the framing sends its answers back through
 * write_master. The constructor sets master only once the slave is open too, so an early return
 * leaves is_open() false and no notifier, while framing() stays valid.
 */
#include "SimPty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

SimPty::SimPty(SimDevice* device, uint8_t address, QObject* parent) : QObject(parent)
{
    frames = std::make_unique<SimFraming>(device, SimFraming::RTU, address,
                                          [this](const QByteArray& b) { write_master(b); });
    connect(frames.get(), &SimFraming::request, this, &SimPty::request);
    connect(frames.get(), &SimFraming::answered, this, &SimPty::answered);
    connect(frames.get(), &SimFraming::answer_held, this, &SimPty::answer_held);

    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0)
        return;
    char name[128] = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof(name)) != 0) {
        ::close(fd);
        return;
    }
    slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(fd);
        return;
    }
    // No echo or line editing: the answer bytes must not come back as requests.
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // read_master reads until nothing is left; on a blocking master its last read would stall the
    // event loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    master = fd;
    slave_name = QString::fromLocal8Bit(name);
    notifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SimPty::read_master);
}

SimPty::~SimPty()
{
    // The notifier must go first, as it may not watch a closed descriptor.
    notifier.reset();
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
}

void SimPty::read_master()
{
    // The framing gets all waiting bytes as one chunk: 700 bytes need at least two reads of 512
    // but make one take().
    QByteArray chunk;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof(buf));
        if (n > 0) {
            chunk.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!chunk.isEmpty())
        frames->take(chunk);
}

void SimPty::write_master(const QByteArray& bytes)
{
    int done = 0;
    // A write may accept only part: if 150 of 200 bytes go, the next pass starts at offset 150.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += int(n);
    }
}
