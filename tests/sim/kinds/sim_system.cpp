#include "SimDevice.h"

// System module (kind 0): save and load all settings, programming mode.
void register_sim_system()
{
    SimDevice::register_kind(0, [](SimDevice&, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        switch (code) {
        case 25:
        case 26:
            reply.data = QByteArray(1, char(0xF0));
            return true;
        case 112:
            // With its guard word the device leaves for its boot loader; no answer either way.
            if (data == QByteArray("\x5A\xA5", 2))
                m.state = 3;
            reply.no_reply = true;
            return true;
        default:
            return false;
        }
    });
}
