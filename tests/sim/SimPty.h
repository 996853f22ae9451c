#pragma once
#include "SimFraming.h"

#include <QSocketNotifier>
#include <QString>
#include <memory>

// The device at the master end of a pseudo-terminal; the tool opens the slave
// path as its serial port. RTU framing.
class SimPty : public QObject
{
    Q_OBJECT
public:
    explicit SimPty(SimDevice* device, uint8_t address = 1, QObject* parent = nullptr);
    ~SimPty() override;

    bool is_open() const { return master >= 0; }
    QString slave_path() const { return slave_name; }
    SimFraming& framing() { return *frames; }

signals:
    void request(const QByteArray& packet);
    void answered(const QByteArray& wire);
    // A joined answer is held back for the next one.
    void answer_held(const QByteArray& wire);

private:
    void read_master();
    void write_master(const QByteArray& bytes);

    int master = -1;
    int slave = -1;           // held open so the master never sees a hang-up
    QString slave_name;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<SimFraming> frames;
};
