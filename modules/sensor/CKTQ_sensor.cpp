/*
 * Runs one measuring axis by polling. poll() asks for the settings, the position and the next step
 * of the correction table read, and process_reply() sorts the answers by code, passing codes it
 * does not know to the active encoder submodule. The first settings load starts the table read,
 * which goes from the point count to one row at a time, its place kept in table_reads. Nothing is
 * asked while state is not zero or there is no link.
 */
#include "modules/sensor/CKTQ_sensor.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_sensor {

uint32_t CKTQ_sensor::settings_poll_counter = 0;

namespace {
// Built at program start; the module hands out references into them.
const QString input_names[] = {QStringLiteral("Обнуление"),
                               QStringLiteral("Поиск референтной метки"),
                               QStringLiteral("Сохранить текущую позицию")};
const QString output_names[] = {QStringLiteral("Ошибка датчика"),
                                QStringLiteral("Референтная метка не захвачена")};
} // namespace

// Versions are matched exactly, and one not listed gets the 23 bytes that end with GrayConvert.
// The longer lengths follow the field offsets: VPR at 24 ends at 32, BacklashCompensation at 36
// ends at 37, SpeedMesTime at 37 ends at 39.
int sensor_block_length(uint8_t version)
{
    switch (version) {
    case sensor_version::WITH_VPR: return 32;
    case sensor_version::WITH_BACKLASH: return 37;
    case sensor_version::WITH_SPEED_TIME: return 39;
    default: return 23;
    }
}

QString coordinate_text(int64_t coordinate, int display_mode, int data_bits, int* digits)
{
    QString text;
    // 20 places hold the longest 64-bit decimal, -9223372036854775808. The digit count never goes
    // below that, also for an unknown mode, whose text stays empty.
    int n = 20;
    const quint64 raw = quint64(coordinate);
    switch (display_mode) {
    case DISPLAY_DECIMAL:
        text = QString::number(qlonglong(coordinate));
        n = qMax(20, text.size());
        break;
    case DISPLAY_HEX: {
        // Padded to whole bytes: 21 data bits give 21 / 4 = 5, made even as 6 digits.
        // rightJustified() pads but does not cut, so a longer value keeps all its digits.
        int width = data_bits / 4;
        if (width % 2)
            ++width;
        text = QString::number(qulonglong(raw), 16).rightJustified(width, QLatin1Char('0'));
        n = qMax(20, width);
        break;
    }
    case DISPLAY_BINARY:
        text = QString::number(qulonglong(raw), 2).rightJustified(data_bits, QLatin1Char('0'));
        n = qMax(20, data_bits);
        break;
    default:
        break;
    }
    if (digits)
        *digits = n;
    return text;
}

CKTQ_sensor::CKTQ_sensor(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Преобразователь"), t, l, i, ud),
      position{0, 0},
      g_system(__G_SYSTEM::G53)
{
    input_functions = input_names;
    output_functions = output_names;
    // version() is the high byte of type, which the base class already holds here: type 0x0D00 is
    // version 13, so answers of 32 bytes are expected.
    settings_fetch.answer_size = sensor_block_length(version());
    std::memset(settings, 0, sizeof(settings));
    qToLittleEndian<qint32>(1, settings + sensor_field::KA);
    qToLittleEndian<qint32>(1, settings + sensor_field::KB);
    qToLittleEndian<qint32>(1, settings + sensor_field::IPR);
}

void CKTQ_sensor::write_sensor_settings()
{
    write_settings(settings, uint8_t(sensor_block_length(version())));
}

void CKTQ_sensor::start_table_read()
{
    // The old table stays until the new point count arrives; the asks go out from poll().
    table_reads.begin(CODE_POINT_COUNT);
    log_message(QStringLiteral("обновление таблицы коррекции..."), LOG_QUEUED);
}

void CKTQ_sensor::page_shown()
{
    CKTQ_module_base::page_shown();
    // A read that gave up goes on with the step that gave up: a late
    // answer of its earlier asks is still its own.
    table_reads.restart_if_given_up();
}

int CKTQ_sensor::active_data_bits() const
{
    auto* s = active_submodule();
    if (!s)
        return 0;
    // The interface is a separate base of the encoders, hence the dynamic_cast; a submodule
    // without it, such as the analog one, counts as 0 bits.
    auto* bits = dynamic_cast<CKTQ_sensor_submodule_interface*>(s);
    return bits ? qBound(0, bits->get_data_bits(), 64) : 0;
}

void CKTQ_sensor::poll()
{
    if (state != 0 || !link)
        return;

    settings_fetch.paced(settings_poll_counter);

    ask(CODE_POSITION, &g_system, 1, int(sizeof(position)), request_kind::read);

    if (mode_known)
        if (auto* s = active_submodule())
            s->poll();

    // The point count is one byte, so a row is at most 254 and fits. In the count step the row is
    // not used.
    const uint8_t row = uint8_t(table_reads.item());
    table_reads.send(name, [&](bool) {
        return table_reads.code() == CODE_POINT_COUNT ? ask(CODE_POINT_COUNT, nullptr, 0, 1)
                                                      : ask(CODE_TABLE_POINT, &row, 1, 16);
    });
}

void CKTQ_sensor::forward(const record_descriptor& reply)
{
    if (auto* s = active_submodule())
        s->process_reply(reply);
}

void CKTQ_sensor::take_settings(const record_descriptor& reply)
{
    const int length = sensor_block_length(version());
    if (!settings_fetch.answer_fits(reply, length))
        return;
    std::memcpy(settings, reply.data, size_t(length));
    // Clears the fields this version's block does not have: for version 13, the 7 bytes from 32 to
    // 38.
    std::memset(settings + length, 0, sizeof(settings) - size_t(length));
    log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
    // Only the first load after switching on reads the table.
    if (settings_fetch.needed)
        table_reads.begin(CODE_POINT_COUNT);
    // Comes after the test of needed above, which must still tell a first load from a later one.
    settings_fetch.arrived();
}

void CKTQ_sensor::take_point_count(const record_descriptor& reply)
{
    // Every count closes its ask; only the one of the step under way is taken.
    if (!table_reads.take(reply.code))
        return;
    if (reply.length != 1 || !reply.data) {
        table_reads.wrong();
        return;
    }
    // Emptied before resizing so that no row of the old table survives; the new rows start as
    // zeros until their points arrive.
    correction_table.clear();
    correction_table.resize(reply.data[0]);
    if (correction_table.isEmpty()) {
        table_reads.finish();
        log_message(QStringLiteral("таблица коррекции обновлена"), LOG_SUCCESS);
    } else {
        table_reads.next(CODE_TABLE_POINT, 0);
    }
}

void CKTQ_sensor::take_point(const record_descriptor& reply)
{
    // Every point closes its ask: a late answer of an earlier point's ask is
    // not taken for the point asked now.
    if (!table_reads.take(reply.code))
        return;
    if (reply.length != 16 || !reply.data) {
        table_reads.wrong();
        return;
    }
    // The answer carries no row number, so the row is the one table_reads is asking for. It lies
    // within the table, as next() is only given rows below its size.
    const int row = table_reads.item();
    correction_point& p = correction_table[row];
    p.coordinate = qFromLittleEndian<qint64>(reply.data);
    p.correction = qFromLittleEndian<qint64>(reply.data + 8);
    // With 3 points, row 2 is the last: 2 + 1 equals the size.
    if (row + 1 == correction_table.size()) {
        table_reads.finish();
        log_message(QStringLiteral("таблица коррекции обновлена"), LOG_SUCCESS);
    } else {
        table_reads.next(CODE_TABLE_POINT, row + 1);
    }
}

void CKTQ_sensor::process_reply(const record_descriptor& reply)
{
    if (take_common_reply(reply))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        take_settings(reply);
        break;
    case CODE_POSITION:
        // A record of any length but 10 bytes is dropped and the last position stays.
        if (reply.length != sizeof(position) || !reply.data)
            break;
        position.coordinate = qFromLittleEndian<qint64>(reply.data);
        position.status = qFromLittleEndian<quint16>(reply.data + 8);
        forward(reply);
        break;
    case CODE_SET_OFFSET:
        check_ack(reply, QStringLiteral("смещение установлено"),
                  QStringLiteral("в установке смещения отказано"));
        break;
    case CODE_SAVE_POSITION:
        check_ack(reply, QStringLiteral("позиция сохранена"),
                  QStringLiteral("в сохранении позиции отказано"));
        break;
    case CODE_RESTORE_POSITION:
        check_ack(reply, QStringLiteral("позиция восстановлена"),
                  QStringLiteral("в востановлении позиции отказано"));
        break;
    case CODE_CLEAR_TABLE:
        check_ack(reply, QStringLiteral("таблица коррекции очищена"),
                  QStringLiteral("в очистке таблицы коррекции отказано"));
        break;
    case CODE_TABLE_POINT:
        take_point(reply);
        break;
    case CODE_POINT_COUNT:
        take_point_count(reply);
        break;
    case CODE_SAVE_TABLE:
        check_ack(reply, QStringLiteral("таблица коррекции сохранена"),
                  QStringLiteral("в сохранении таблицы коррекции отказано"));
        break;
    case CODE_ADD_POINT:
        check_ack(reply, QStringLiteral("точка добавлена в таблицу коррекции"),
                  QStringLiteral("в добавлении точки в таблицу коррекции отказано"));
        break;
    default:
        forward(reply);
        break;
    }
}

} // namespace __ktq_m_sensor
