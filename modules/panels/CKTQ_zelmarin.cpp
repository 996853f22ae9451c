#include "modules/panels/CKTQ_zelmarin.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "modules/panels/command_acks.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_custom_dav857_zelmarin {

uint32_t CKTQ_zelmarin::settings_ticks = 0;

namespace {
const __ktq_panels::command_ack command_acks[] = {
    {CKTQ_zelmarin::CODE_SET_POSITION, "позиция принята", "в привязке к позиции отказано"},
    {CKTQ_zelmarin::CODE_CHANGE_SPREAD, "начато позиционирование", "в изменении позиции отказано"},
    {CKTQ_zelmarin::CODE_STOP, "команда остановки принята", "в остановке отказано"},
    {CKTQ_zelmarin::CODE_EMERGENCY_SPREAD, "аварийный роздвиг одобрен", "в аварийном роздвиге отказано"},
    {CKTQ_zelmarin::CODE_CLEAR_ERROR, "статус сброшен", "в сбросе статуса отказано"},
    {CKTQ_zelmarin::CODE_POSITION_INPUT, "устройство переведено в режим инициализации",
     "в переходе в режим ввода позиции отказано"},
};

// Built at program start; the module hands out references into them.
const QString input_names[] = {
    QStringLiteral("Зельмарин стоп"),
    QStringLiteral("Зельмарин аварийный роздвиг"),
    QStringLiteral("Зельмарин рабочий режим"),
    QStringLiteral("Зельмарин задание роздвиг 0.1мм"),
    QStringLiteral("Зельмарин режим ручной"),
    QStringLiteral("Зельмарин режим ДАВ"),
    QStringLiteral("Зельмарин режим ПТК"),
};
const QString output_names[] = {
    QStringLiteral("Зельмарин позиционирование"),
    QStringLiteral("Зельмарин позиционирование успешно"),
    QStringLiteral("Зельмарин позиционирование неудачно"),
    QStringLiteral("Зельмарин ошибка датчика"),
    QStringLiteral("Зельмарин аварийный роздвиг левый"),
    QStringLiteral("Зельмарин аварийный роздвиг правый"),
    QStringLiteral("Зельмарин превышен допустимый перекос"),
    QStringLiteral("Зельмарин позиция не задана"),
    QStringLiteral("Зельмарин система готова"),
};

QString millimetres(double micrometres)
{
    return QStringLiteral("%1").arg(micrometres / 1000.0, 5, 'f', 2);
}

QString positioner_text(uint8_t value)
{
    static const char* const texts[] = {
        "позиционирование...\n", "поиск референтной метки\n", "ручное управление\n",
        "на позиции\n", "ошибка позиционирования\n", "ошибка датчика\n", "наезд на концевик\n",
        "референтная метка не захвачена\n", "остановлено пользователем\n",
        "не верное направление движения\n", "нет движения\n", "внутренняя ошибка\n",
    };
    return QString::fromUtf8(value < sizeof(texts) / sizeof(texts[0]) ? texts[value] : "неизвестно\n");
}
} // namespace

CKTQ_zelmarin::CKTQ_zelmarin(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Зельмаринтех"), t, l, i, ud)
{
    input_functions = input_names;
    output_functions = output_names;
    settings_fetch.answer_size = settings_size;
    qToLittleEndian<quint16>(100, settings + MaxBias);
    qToLittleEndian<quint32>(10000, settings + EmergencySpace);
    qToLittleEndian<quint32>(20000, settings + MaxAllowedPosition);
    qToLittleEndian<quint32>(0, settings + MinAllowedPosition);
    qToLittleEndian<qint32>(0, settings + BlindESpacingTime);
    qToLittleEndian<quint16>(100, settings + ExtSignalPosInc);
    settings[ESwSEna] = 0;
}

void CKTQ_zelmarin::set_position(uint8_t side, int64_t position_um)
{
    uint8_t data[10] = {0, side};
    qToLittleEndian<qint64>(position_um, data + 2);
    send_code(CODE_SET_POSITION, data, sizeof(data));
}

void CKTQ_zelmarin::change_spread(int64_t amount_um)
{
    uint8_t data[9] = {0};
    qToLittleEndian<qint64>(amount_um, data + 1);
    send_code(CODE_CHANGE_SPREAD, data, sizeof(data));
}

void CKTQ_zelmarin::stop()
{
    const uint8_t data[1] = {0};
    send_code(CODE_STOP, data, 1);
}

void CKTQ_zelmarin::emergency_spread()
{
    const uint8_t data[1] = {0};
    send_code(CODE_EMERGENCY_SPREAD, data, 1);
}

void CKTQ_zelmarin::clear_error(uint8_t code)
{
    const uint8_t data[2] = {0, code};
    send_code(CODE_CLEAR_ERROR, data, 2);
}

void CKTQ_zelmarin::enter_position_input()
{
    const uint8_t data[1] = {0};
    send_code(CODE_POSITION_INPUT, data, 1);
}

void CKTQ_zelmarin::send_settings()
{
    // Until then the block holds defaults the device never had.
    if (!settings_received || settings_fetch.needed) {
        log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
        return;
    }
    write_settings(settings, settings_size);
}

void CKTQ_zelmarin::poll()
{
    if (state != 0 || !link)
        return;
    // "Обновить" of a known block is asked again until answered.
    if (!settings_fetch.refresh_step()) {
        // A fetch that gave up leaves the shared counter to its siblings.
        if (!settings_fetch.wanted())
            return;
        // The base's fetch, paced by this class's own counter: one poll in four.
        ++settings_ticks;
        if (settings_ticks % settings_pacing == 0)
            settings_fetch.retry();
        return;
    }
    if (page_is_shown())
        ask(CODE_STATUS, nullptr, 0, status_size, request_kind::read);
}

void CKTQ_zelmarin::process_reply(const record_descriptor& reply)
{
    if (take_common_reply(reply) || __ktq_panels::take_command_ack(*this, reply, command_acks))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        if (settings_fetch.take_block(reply, settings, settings_size))
            settings_received = 1;
        break;
    case CODE_STATUS:
        if (reply.length == status_size)
            std::memcpy(status, reply.data, status_size);
        break;
    default:
        break;
    }
}

uint64_t CKTQ_zelmarin::gap_skew(int64_t left, int64_t right)
{
    // The difference of two int64 always fits in uint64.
    return left >= right ? uint64_t(left) - uint64_t(right) : uint64_t(right) - uint64_t(left);
}

int64_t CKTQ_zelmarin::gap_position(int64_t left, int64_t right)
{
    // Halves first, so the sum never leaves int64; then the remainders
    // decide the result truncated toward zero.
    const int64_t sum = left / 2 + right / 2;
    switch (left % 2 + right % 2) {
    case 2: return sum + 1;
    case -2: return sum - 1;
    case 1: return sum >= 0 ? sum : sum + 1;
    case -1: return sum <= 0 ? sum : sum - 1;
    default: return sum;
    }
}

QString CKTQ_zelmarin::status_text(const uint8_t* s)
{
    const int64_t left = qFromLittleEndian<qint64>(s + LeftGap);
    const int64_t right = qFromLittleEndian<qint64>(s + RightGap);

    QString text;
    text += QStringLiteral("Левый зазор, мм:\t%1\n").arg(millimetres(double(left)));
    text += QStringLiteral("Правый зазор, мм:\t%1\n").arg(millimetres(double(right)));
    text += QStringLiteral("Перекос, мм:\t%1\n").arg(millimetres(double(gap_skew(left, right))));
    text += QStringLiteral("Позиция, мм:\t%1\n\n").arg(millimetres(double(gap_position(left, right))));

    text += QStringLiteral("Режим управления:\n");
    switch (s[ModeAndState] & 0x07) {
    case CONTROL_MANUAL: text += QStringLiteral("ручной\n\n"); break;
    case CONTROL_DAV: text += QStringLiteral("ДАВ\n\n"); break;
    case CONTROL_PTK: text += QStringLiteral("ПТК\n\n"); break;
    default: text += QStringLiteral("не задан\n\n"); break;
    }

    static const char* const states[] = {
        "ввод положения\n\n", "остановлен\n\n", "запуск позиционирования\n\n", "позиционирование\n\n",
        "завершение позиционирования\n\n", "подготовка к аварийному разведению\n\n",
        "аварийное разведение\n\n",
    };
    const uint8_t st = s[ModeAndState] >> 3;
    text += QStringLiteral("Текущее состояние:\n");
    text += QString::fromUtf8(st < sizeof(states) / sizeof(states[0]) ? states[st] : "неизвестно\n\n");

    text += QStringLiteral("Позиционер левой оси:\n") + positioner_text(s[LeftPositioner]);
    text += QStringLiteral("Позиционер правой оси:\n") + positioner_text(s[RightPositioner]) + QLatin1Char('\n');

    static const struct { int bit; const char* text; } flags[] = {
        {6, "Позиция левого датчика установлена\n"}, {7, "Позиция правого датчика установлена\n"},
        {4, "Настройки системы повреждены\n"}, {5, "Превышен допустимый перекос\n"},
        {2, "Ошибка левого датчика\n"}, {3, "Ошибка правого датчика\n"},
        {1, "Готов к получению задания\n"}, {0, "Запущен процесс\n"},
    };
    text += QStringLiteral("Активные статусы:\n");
    for (const auto& f : flags)
        if (s[Flags] & (1u << f.bit))
            text += QString::fromUtf8(f.text);
    return text;
}

} // namespace __ktq_m_custom_dav857_zelmarin
