/*
 * Checks crc16_modbus in two ways: against fixed values, and against the simulator's own CRC over
 * 200 random buffers. The fixed rows catch a mistake that both implementations might share.
 */
#include <QtTest>

#include <QRandomGenerator>

#include "SimDevice.h"
#include "link/crc16.h"
#include "warning_guard.h"

namespace {

// The pointer is valid only while b lives and is not modified.
const uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

} // namespace

class tst_crc16 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void crc_known_values_data();
    void crc_known_values();
    void crc_matches_bitwise_reference();
};

void tst_crc16::crc_known_values_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    // With no bytes to process, the initial 0xFFFF comes back unchanged.
    QTest::newRow("empty keeps the initial value") << QByteArray() << 0xFFFF;
    QTest::newRow("empty packet frame header") << hex("01 2B 01 00") << 0x4070;
    QTest::newRow("single zero") << hex("00") << 0x40BF;
}

void tst_crc16::crc_known_values()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(int(crc16_modbus(u8(bytes), bytes.size())), crc);
}

void tst_crc16::crc_matches_bitwise_reference()
{
    // The device end computes bit by bit; any table slip shows up here.
    QRandomGenerator rng(12345);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, so an empty buffer may occur too.
        QByteArray b(int(rng.bounded(300)), '\0');
        for (auto& c : b)
            c = char(rng.bounded(256));
        QCOMPARE(crc16_modbus(u8(b), b.size()), sim_frame::crc16(b));
    }
}

QTEST_GUILESS_MAIN(tst_crc16)
#include "tst_crc16.moc"
