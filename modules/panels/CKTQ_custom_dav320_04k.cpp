#include "modules/panels/CKTQ_custom_dav320_04k.h"

#include "widgets/device_text.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_custom_dav320_04k {

namespace {
// The moment lists of the default key set, hundredths of kN*m.
struct default_key
{
    const char* name;
    uint16_t hka;
    uint16_t hkb;
    uint16_t max_moment;
    uint16_t moments[CKTQ_custom_dav320_04k::moment_count];
};

const default_key default_keys[4] = {
    {"S75", 13, 100, 909,
     {20, 65, 118, 177, 201, 302, 304, 350, 439, 456, 500, 606, 659, 750, 909}},
    {"S130", 178, 100, 11520,
     {20, 65, 304, 370, 457, 1000, 3500, 5500, 6500, 7680, 7900, 8250, 8800, 9500, 11520}},
    {"S200", 171, 100, 11100,
     {20, 65, 300, 450, 1000, 2000, 3500, 5500, 6500, 7400, 8200, 8500, 9500, 10500, 11100}},
    {"S250", 222, 100, 14445,
     {20, 65, 300, 450, 1000, 2000, 3500, 5500, 6500, 7400, 8200, 9630, 10000, 12500, 14445}},
};

// The controller's password is not known to the tool; its factory value is 0.
constexpr uint16_t default_password = 0;
} // namespace

CKTQ_custom_dav320_04k::CKTQ_custom_dav320_04k(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("ДАВ-320-04К"), t, l, i, ud)
{
    settings_fetch.answer_size = settings_size;
    set_construction_defaults(false);
    for (auto& k : keys)
        set_generic_key(k);
    read_all();
}

uint16_t CKTQ_custom_dav320_04k::get_u16(const uint8_t* at)
{
    return qFromLittleEndian<quint16>(at);
}

void CKTQ_custom_dav320_04k::put_u16(uint8_t* at, uint16_t v)
{
    qToLittleEndian<quint16>(v, at);
}

uint16_t CKTQ_custom_dav320_04k::moment(int key, int row) const
{
    return get_u16(keys[key] + HKMomentList + 2 * row);
}

void CKTQ_custom_dav320_04k::set_construction_defaults(bool keep_supervision)
{
    uint8_t kept[8];
    std::memcpy(kept, settings + EmerMinSupplyV, sizeof(kept));

    put_u16(settings + CalMinPressInp, 0);
    put_u16(settings + CalMinPressReal, 58900);
    put_u16(settings + CalNomPressInp, 600);
    put_u16(settings + CalNomPressReal, 3000);
    // The spare words hold the calibration again.
    std::memcpy(settings + CalSpare, settings + CalMinPressInp, CalSpare - CalMinPressInp);
    put_u16(settings + EmerMinSupplyV, 200);
    put_u16(settings + EmerMinRelayV, 200);
    put_u16(settings + EmerMinSensorV, 200);
    put_u16(settings + EmerMinSensorC, 15);
    put_u16(settings + AutoDirChangeDelay, 2);
    settings[CyclesDefNum] = 10;
    put_u16(settings + ManDepPress, 300);
    put_u16(settings + NeutralPress, 2);
    put_u16(settings + ManMaxTemp, 60);
    put_u16(settings + ManOpTimeout, 20);
    put_u16(settings + RevOffTime, 0);
    put_u16(settings + ManRevOffDelay, 0);
    put_u16(settings + ManUpOffDelay, 0);
    settings[ManEnaTempEm] = 1;
    settings[ManEnaExtSignal] = 0;
    put_u16(settings + MotKickAss, 0);
    put_u16(settings + MotOffTimeout, 0);
    settings[Mode] = 1;
    settings[UiLanguage] = 1;
    put_u16(settings + UiPassword, default_password);

    if (keep_supervision)
        std::memcpy(settings + EmerMinSupplyV, kept, sizeof(kept));
}

void CKTQ_custom_dav320_04k::set_generic_key(uint8_t* record)
{
    // Only the first four name bytes are set; the rest of the field stays.
    std::memcpy(record + AutoHKName, "key", 4);
    put_u16(record + HKA, 1);
    put_u16(record + HKB, 1);
    put_u16(record + AutoHKMoment, 20);
    for (int r = 0; r < moment_count; ++r)
        put_u16(record + HKMomentList + 2 * r, 0);
    put_u16(record + AutoHKPressRev, 30);
    put_u16(record + HKPressRevCrit, 110);
    put_u16(record + HKMomentStopZone, 0);
}

QString CKTQ_custom_dav320_04k::record_name(const uint8_t* record)
{
    return read_text_field(record + AutoHKName, name_size);
}

bool CKTQ_custom_dav320_04k::queue_step(uint8_t code, const void* data, int length, int answer, bool first,
                                        const QString& text)
{
    const bool queued = ask(code, data, length, answer);
    if (queued && first)
        log_message(text, LOG_QUEUED);
    return queued;
}

void CKTQ_custom_dav320_04k::read_all()
{
    reads.begin(CODE_SETTINGS);
}

void CKTQ_custom_dav320_04k::end_transfer()
{
    if (settings_fetch.needed)
        read_all();
    else
        reads.stop();
}

void CKTQ_custom_dav320_04k::request_settings()
{
    writes.leave();
    read_all();
    reads.send(name, [this](bool first) { return settings_fetch.send_request(first); });
}

void CKTQ_custom_dav320_04k::page_shown()
{
    CKTQ_module_base::page_shown();
    restart_given_up_read();
}

void CKTQ_custom_dav320_04k::restart_given_up_read()
{
    // Only a read can have given up; a write that ended is idle. The block
    // asked again is the same item: a late answer of its earlier asks is its
    // own. A key read starts again from the block.
    if (!reads.given_up())
        return;
    if (reads.code() == CODE_KEY)
        read_all();
    else
        reads.restart_if_given_up();
}

void CKTQ_custom_dav320_04k::settings_lost()
{
    CKTQ_module_base::settings_lost();
    writes.leave();
    reads.stop();
}

void CKTQ_custom_dav320_04k::settings_reloaded()
{
    // Marked not fetched: a write under way goes on, and the read follows it.
    CKTQ_module_base::settings_reloaded();
    // A read under way, or one that gave up, starts again from the block;
    // with none, the next poll reads.
    if (!writes.active() && reads.code() != 0)
        read_all();
}

void CKTQ_custom_dav320_04k::poll()
{
    if (state != 0)
        return;
    // A transfer under way goes on to its end first: a read follows it.
    const bool was_writing = writes.active();
    write_step();
    if (was_writing)
        return;

    if (reads.code() == 0) {
        if (settings_fetch.needed)
            read_all();
        return;
    }
    const int key = reads.item();
    reads.send(name, [&](bool first) {
        if (reads.code() == CODE_SETTINGS)
            return queue_step(CODE_SETTINGS, nullptr, 0, settings_size, first,
                              QStringLiteral("обновление настроек процесса..."));
        const uint8_t k = uint8_t(key);
        return queue_step(CODE_KEY, &k, 1, key_size, first,
                          QStringLiteral("обновление настроек гидроключа %1...").arg(key + 1));
    });
}

void CKTQ_custom_dav320_04k::write_step()
{
    const auto result = writes.step([this](bool first) {
        if (writes.code() == CODE_WRITE_SETTINGS)
            return writes.send_settings_block(settings, settings_size, first);
        const int key = writes.item();
        uint8_t data[1 + key_size];
        data[0] = uint8_t(key);
        std::memcpy(data + 1, keys[key], key_size);
        // A key's first send is logged, however often it goes; one the queue
        // refused goes at the next poll.
        return queue_step(CODE_KEY_WRITE, data, int(sizeof(data)), 1, first,
                          QStringLiteral("изменение настроек гидроключа %1...").arg(key + 1));
    });
    if (result == item_transfer::step_result::ended)
        end_transfer();
}

void CKTQ_custom_dav320_04k::process_reply(const record_descriptor& reply)
{
    const bool was_off = state != 0;
    if (take_state_reply(reply) || take_mode_reply(reply)) {
        // Switched on: a read that gave up starts again from the block.
        if (was_off && state == 0)
            restart_given_up_read();
        return;
    }
    switch (reply.code) {
    case CODE_SETTINGS:
        take_block(reply);
        break;
    case CODE_WRITE_SETTINGS:
        take_block_ack(reply);
        break;
    case CODE_KEY_WRITE:
        take_key_ack(reply);
        break;
    case CODE_KEY:
        take_key(reply);
        break;
    default:
        break;
    }
}

void CKTQ_custom_dav320_04k::take_block(const record_descriptor& reply)
{
    // Each answer closes its own ask first: a late one, or a copy, is not taken.
    if (!reads.take(reply.code))
        return;
    if (reply.length != settings_size) {
        reads.wrong();
        return;
    }
    std::memcpy(settings, reply.data, settings_size);
    reads.next(CODE_KEY, 0);
    log_message(QStringLiteral("настройки процесса обновлены"), LOG_SUCCESS);
}

void CKTQ_custom_dav320_04k::take_key(const record_descriptor& reply)
{
    // A late answer of an earlier key's ask, or a copy, is not taken for this key.
    if (!reads.take(reply.code))
        return;
    if (reply.length != key_size) {
        reads.wrong();
        return;
    }
    const int key = reads.item();
    std::memcpy(keys[key], reply.data, key_size);
    key_names[key] = record_name(keys[key]);
    log_message(QStringLiteral("настройки гидроключа %1 обновлены").arg(key + 1), LOG_SUCCESS);
    if (key + 1 < key_count) {
        reads.next(CODE_KEY, key + 1);
        return;
    }
    reads.finish();
    settings_fetch.arrived();
    refill_table = 1;
}

void CKTQ_custom_dav320_04k::take_block_ack(const record_descriptor& reply)
{
    // Only the acknowledgement a write waits for; its text even when the
    // transfer has left it since ("Обновить"). A refused block is written
    // again: no fetch of what the device kept.
    const item_transfer::answer a = writes.take(reply);
    if (a.outcome == ack_outcome::none)
        return;
    const bool accepted = a.outcome == ack_outcome::accepted;
    if (accepted)
        log_message(QStringLiteral("настройки процесса изменены"), LOG_SUCCESS);
    else
        log_message(QStringLiteral("в изменении настроек процесса отказано"), LOG_FAILURE);
    if (a.left)
        return;
    if (accepted) {
        writes.next(CODE_KEY_WRITE, 0);
    } else {
        writes.refused();
    }
}

void CKTQ_custom_dav320_04k::take_key_ack(const record_descriptor& reply)
{
    const item_transfer::answer a = writes.take(reply);
    if (a.outcome == ack_outcome::none)
        return;
    // Its own key's text, also when the transfer has left the write since.
    const QString n = QString::number(a.item + 1);
    const bool accepted = a.outcome == ack_outcome::accepted;
    if (accepted)
        log_message(QStringLiteral("настройки гидроключа %1 изменены").arg(n), LOG_SUCCESS);
    else
        log_message(QStringLiteral("в изменении настроек гидроключа %1 отказано").arg(n), LOG_FAILURE);
    if (a.left)
        return;
    if (!accepted) {
        writes.refused();   // the same key again
        return;
    }
    if (writes.item() + 1 < key_count) {
        writes.next(CODE_KEY_WRITE, writes.item() + 1);
        return;
    }
    writes.finish();
    end_transfer();
}

void CKTQ_custom_dav320_04k::send_settings()
{
    if (settings_fetch.needed) {
        log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
        return;
    }
    for (int k = 0; k < key_count; ++k) {
        const QByteArray text = encode_device_text(key_names[k]).left(name_size);
        std::memcpy(keys[k] + AutoHKName, text.constData(), size_t(text.size()));
        if (text.size() < name_size)
            keys[k][AutoHKName + text.size()] = 0;
    }
    // A write on its way is no longer this transfer's; the block goes at
    // the next poll.
    reads.stop();
    writes.begin(CODE_WRITE_SETTINGS);
}

void CKTQ_custom_dav320_04k::load_defaults()
{
    set_construction_defaults(true);
    for (auto& k : keys)
        set_generic_key(k);
    for (int k = 0; k < 4; ++k) {
        const default_key& d = default_keys[k];
        key_names[k] = QString::fromLatin1(d.name);
        put_u16(keys[k] + HKA, d.hka);
        put_u16(keys[k] + HKB, d.hkb);
        put_u16(keys[k] + AutoHKMoment, d.max_moment);
        for (int r = 0; r < moment_count; ++r)
            put_u16(keys[k] + HKMomentList + 2 * r, d.moments[r]);
    }
}

} // namespace __ktq_m_custom_dav320_04k
