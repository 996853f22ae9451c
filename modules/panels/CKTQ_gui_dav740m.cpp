/*
 * Loads, edits and writes back an operator panel's screen description and its text area, and
 * mirrors its frame buffer. The load runs in order: geometry, layout, settings block, string
 * chunks. The layout gives the sizes of everything after it, so the buffers are made when it
 * arrives and the block is parsed by them. poll sends requests and process_reply takes the
 * answers, each of which opens the next step. Writing follows the same path, the block first and
 * then the chunks. Texts are turned into offsets and bytes by pack_texts, and back by
 * unpack_texts.
 */
#include "modules/panels/CKTQ_gui_dav740m.h"

#include "widgets/device_text.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "modules/panels/front_panel_mirror.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_gui {

namespace {
// memcpy wants real pointers even for nothing to copy.
void copy_bytes(void* to, const void* from, size_t n)
{
    if (n)
        std::memcpy(to, from, n);
}
} // namespace

uint32_t CKTQ_gui_dav740m::frame_counter = 0;

CKTQ_gui_dav740m::CKTQ_gui_dav740m(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Графический интерфейс"), t, l, i, ud)
{
    static const QString input_names[] = {QStringLiteral("GUI сигнал 1")};
    input_functions = input_names;
    // Starting values only: take_settings overwrites the whole header.
    screen_header[OFF_HEADER_CARRIED] = 1;
    screen_header[OFF_STEADY_DIGITS] = 1;
}

int CKTQ_gui_dav740m::settings_length() const
{
    // The sum must agree with the one in take_layout and with the order used by take_settings and
    // assemble_settings. Three messages, for example, add 6 bytes and three buttons add 3.
    return header_size + element_size * int(element_count) + 2 * int(message_count)
        + parameter_record_size * int(parameter_count) + int(button_count);
}

int CKTQ_gui_dav740m::strings_chunk_count() const
{
    // The division drops a partial chunk: an area of two and a half chunks counts as 2, and its
    // tail is neither read nor written.
    return qMin(int(user_strings_size) / strings_chunk_size, max_strings_chunks);
}

void CKTQ_gui_dav740m::request_settings()
{
    // Its answer leaves no room for a frame chunk in the same answer packet.
    large_answer_due = true;
    // The block read afresh ends a transfer on its way: the texts follow it,
    // and a write still on its way is no longer the transfer's.
    writes.leave();
    reads.begin(CODE_SETTINGS);
    read_step();
}

void CKTQ_gui_dav740m::page_shown()
{
    // The load can have stalled at the geometry, the layout, or the block and its chunks, so each
    // of these reads gets its chance to restart.
    CKTQ_module_base::page_shown();
    geometry_fetch.restart_if_given_up();
    layout_fetch.restart_if_given_up();
    reads.restart_if_given_up();
}

void CKTQ_gui_dav740m::settings_lost()
{
    CKTQ_module_base::settings_lost();
    // A transfer on its way ends; the load starts again from the geometry.
    writes.leave();
    reads.stop();
    for (bounded_request* read : {&geometry_fetch, &layout_fetch, &frame_read})
        read->stop();
    fetch_state = FETCH_START;
}

// ---- replies ----

void CKTQ_gui_dav740m::process_reply(const record_descriptor& reply)
{
    if (take_mode_reply(reply))
        return;
    // Each answer of a read closes its own ask first: a late one, or a copy,
    // is not taken for the item asked since.
    switch (reply.code) {
    case CODE_STATE:
        if (reply.length == 1) {
            // Compared before apply_state takes the new value, while the old state is still there
            // to compare with.
            const bool switching_on = reply.data[0] == 0 && state != 0;
            apply_state(reply.data[0]);
            if (switching_on) {
                // With both flags cleared, check_all_received refuses a write until the block and
                // the strings have been read again.
                settings_received = 0;
                strings_received = 0;
            }
        }
        break;
    case CODE_SET_STATE:
        check_ack(reply, QStringLiteral("состояние изменено"), QStringLiteral("в изменении состояния отказано"));
        break;
    case CODE_SETTINGS:
        if (reads.take(reply.code))
            take_settings(reply);
        break;
    case CODE_WRITE_SETTINGS:
        take_settings_written(reply);
        break;
    case CODE_DISPLAY_GEOMETRY:
        if (answer_geometry(reply, geometry_fetch, fetch_state == FETCH_GEOMETRY, frame_read, display_geometry,
                            frame_buffer, frame_chunk)) {
            fetch_state = FETCH_LAYOUT;
            layout_fetch.start();
        }
        break;
    case CODE_FRAME_CHUNK:
        answer_frame_chunk(reply, frame_read, display_geometry, frame_buffer, frame_chunk);
        break;
    case CODE_LAYOUT:
        // take_answer stands first so that a late answer still closes its ask when the load has
        // moved past the layout.
        if (layout_fetch.take_answer() && fetch_state == FETCH_LAYOUT)
            take_layout(reply);
        break;
    case CODE_WRITE_STRINGS:
        take_chunk_written(reply);
        break;
    case CODE_READ_STRINGS:
        if (reads.take(reply.code))
            take_chunk(reply);
        break;
    default:
        break;
    }
}

void CKTQ_gui_dav740m::take_layout(const record_descriptor& reply)
{
    if (reply.length != layout_size) {
        layout_fetch.wrong();
        return;
    }
    const uint8_t* d = reply.data;
    const int n = d[OFF_LAYOUT_ELEMENTS], m = d[OFF_LAYOUT_MESSAGES], r = d[OFF_LAYOUT_PARAMETERS],
              b = d[OFF_LAYOUT_BUTTONS];
    // Worked out from the local counts, so a block that cannot travel leaves the members and
    // buffers as they were.
    const int length = header_size + element_size * n + 2 * m + parameter_record_size * r + b;
    // The layout itself arrived in order, so its fetch is closed even if the size check below
    // fails.
    layout_fetch.answered();
    if (!check_block_travels(link, length, name, size_logged)) {
        // poll's default branch then asks for nothing more until settings_lost starts the load
        // over.
        fetch_state = FETCH_TOO_LARGE;
        return;
    }
    settings_fetch.answer_size = length;
    element_count = uint8_t(n);
    message_count = uint8_t(m);
    layout_byte2 = d[OFF_LAYOUT_BYTE2];
    parameter_count = uint8_t(r);
    user_strings_size = qFromLittleEndian<quint16>(d + OFF_LAYOUT_STRINGS_SIZE);
    button_count = uint8_t(b);

    // take_settings copies by the sizes of these buffers, so they must be set before the block is
    // asked for. Their contents are zeros until then.
    elements.assign(size_t(element_size * n), 0);
    message_offsets.assign(size_t(m), 0);
    parameter_records.assign(size_t(parameter_record_size * r), 0);
    for (int i = 0; i < r; ++i) {
        uint8_t* rec = parameter_records.data() + i * parameter_record_size;
        qToLittleEndian<quint32>(1, rec + OFF_RECORD_FIRST);
        qToLittleEndian<quint32>(1, rec + OFF_RECORD_SECOND);
    }
    button_actions.assign(size_t(b), 0);
    user_strings.assign(user_strings_size, 0);
    settings_received = 0;
    strings_received = 0;
    fetch_state = FETCH_SETTINGS;
}

void CKTQ_gui_dav740m::take_settings(const record_descriptor& reply)
{
    // The parsing below has no length checks of its own and walks on by the buffer sizes, so only
    // an exact match may pass.
    if (int(reply.length) != settings_length()) {
        reads.wrong();
        return;
    }
    const uint8_t* p = reply.data;
    std::memcpy(screen_header, p, header_size);
    p += header_size;
    copy_bytes(elements.data(), p, elements.size());
    p += elements.size();
    // Offsets are kept as host integers and converted one by one; the other parts stay raw bytes
    // as the device sent them.
    for (uint16_t& offset : message_offsets) {
        offset = qFromLittleEndian<quint16>(p);
        p += 2;
    }
    copy_bytes(parameter_records.data(), p, parameter_records.size());
    p += parameter_records.size();
    copy_bytes(button_actions.data(), p, button_actions.size());
    settings_received = 1;
    // Its offsets point into strings not read yet.
    strings_received = 0;
    log_message(QStringLiteral("настройки обновлены"), LOG_SUCCESS);
    if (strings_chunk_count() > 0)
        reads.next(CODE_READ_STRINGS, 0);
    else
        strings_done_reading();   // an area without a whole chunk has no strings
}

void CKTQ_gui_dav740m::take_settings_written(const record_descriptor& reply)
{
    // Only the acknowledgement a write waits for; its text even when
    // "Обновить" has left the write since.
    const item_transfer::answer a = writes.take(reply);
    if (a.outcome == ack_outcome::none)
        return;
    const bool accepted = a.outcome == ack_outcome::accepted;
    if (accepted) {
        log_message(QStringLiteral("настройки модуля изменены"), LOG_SUCCESS);
    } else {
        log_message(QStringLiteral("в изменении настроек модуля отказано"), LOG_FAILURE);
        // The device kept its own block: it is read again, and its strings.
        settings_fetch.unknown();
    }
    // A write the transfer has left gets its log line but must not steer what runs now.
    if (a.left)
        return;
    // An area without a whole chunk has no strings to write.
    if (accepted && strings_chunk_count() > 0)
        writes.next(CODE_WRITE_STRINGS, 0);
    else if (accepted)
        writes.finish();
    else
        writes.leave();
}

// Each acknowledgement sends the transfer on to the next chunk. One for a chunk the transfer has
// left is dropped without a log line.
void CKTQ_gui_dav740m::take_chunk_written(const record_descriptor& reply)
{
    const item_transfer::answer a = writes.take(reply);
    if (a.outcome == ack_outcome::none || a.left)
        return;
    if (a.outcome == ack_outcome::refused) {
        writes.refused();   // the same chunk again
        return;
    }
    // With 4 chunks, item 3 ends the transfer and item 1 leads to chunk 2.
    if (a.item >= strings_chunk_count() - 1) {
        log_message(QStringLiteral("пользовательские строки записаны"), LOG_SUCCESS);
        writes.finish();
        return;
    }
    writes.next(CODE_WRITE_STRINGS, a.item + 1);
}

void CKTQ_gui_dav740m::take_chunk(const record_descriptor& reply)
{
    if (reply.length != strings_chunk_size) {
        reads.wrong();   // the same chunk again
        return;
    }
    // The answer is pure text with no chunk number in it, so its place comes from the item being
    // read.
    const int chunk = reads.item();
    const size_t at = size_t(chunk) * strings_chunk_size;
    if (at + strings_chunk_size <= user_strings.size())
        std::memcpy(user_strings.data() + at, reply.data, strings_chunk_size);
    if (chunk >= strings_chunk_count() - 1) {
        log_message(QStringLiteral("пользовательские строки обновлены"), LOG_SUCCESS);
        strings_done_reading();
        return;
    }
    reads.next(CODE_READ_STRINGS, chunk + 1);
}

void CKTQ_gui_dav740m::strings_done_reading()
{
    reads.finish();
    // A header-only block before the layout must not end the fetch.
    if (fetch_state == FETCH_SETTINGS)
        settings_fetch.arrived();
    strings_ready = 1;
    strings_received = 1;
}

// ---- poll ----

void CKTQ_gui_dav740m::poll()
{
    poll_steps();
    // Cleared after the steps, whichever way they returned. A request_settings call between two
    // polls therefore still holds back the frame chunk in the next one.
    large_answer_due = false;
}

void CKTQ_gui_dav740m::poll_steps()
{
    if (state != 0)
        return;
    // A transfer under way goes on to its end first: settings marked unknown
    // meanwhile ("Загрузить") are read after it.
    write_step();
    if (!settings_fetch.needed || writes.active()) {
        // The read goes before the frame chunk because it may set large_answer_due, which
        // chunk_step looks at.
        read_step();
        chunk_step();
        return;
    }
    switch (fetch_state) {
    case FETCH_START:
        fetch_state = FETCH_GEOMETRY;
        geometry_fetch.start();
        return;
    case FETCH_GEOMETRY:
        // Waiting, or given up: nothing else this poll.
        ask_geometry(*this, geometry_fetch);
        return;
    case FETCH_LAYOUT:
        if (!layout_fetch.send(name, [this](bool) { return ask(CODE_LAYOUT, nullptr, 0, layout_size); }))
            return;
        read_step();
        chunk_step();
        return;
    case FETCH_SETTINGS:
        // Closing the fetch first keeps later polls out of this switch; left open, each of them
        // would call request_settings again and restart the block.
        settings_fetch.arrived();
        request_settings();
        chunk_step();
        return;
    default:
        return;
    }
}

bool CKTQ_gui_dav740m::send_chunk_write()
{
    const int chunk = writes.item();
    // The first byte is the chunk number, the rest its text. The zero fill is what goes out if the
    // chunk lies outside the area.
    uint8_t data[1 + strings_chunk_size] = {};
    data[0] = uint8_t(chunk);
    const size_t at = size_t(chunk) * strings_chunk_size;
    if (at + strings_chunk_size <= user_strings.size())
        std::memcpy(data + 1, user_strings.data() + at, strings_chunk_size);
    return ask(CODE_WRITE_STRINGS, data, sizeof data, 1);
}

void CKTQ_gui_dav740m::read_step()
{
    // The transfer's writes go by write_step.
    const bool went = reads.send(name, [this](bool first) {
        // The block goes through settings_fetch; a string chunk is asked for by its one-byte
        // number.
        if (reads.code() == CODE_SETTINGS)
            return settings_fetch.send_request(first);
        const uint8_t chunk = uint8_t(reads.item());
        return ask(CODE_READ_STRINGS, &chunk, 1, strings_chunk_size);
    });
    if (went)
        large_answer_due = true;
}

void CKTQ_gui_dav740m::write_step()
{
    // One that ends unfinished marks the settings unknown: the next poll
    // reads them.
    writes.step([this](bool first) {
        if (writes.code() == CODE_WRITE_STRINGS)
            return send_chunk_write();
        // Assembled at each send, so a repeated one carries the members as they are at that
        // moment.
        const QByteArray block = assemble_settings();
        return writes.send_settings_block(block.constData(), block.size(), first);
    });
}

void CKTQ_gui_dav740m::chunk_step()
{
    // Two 131-byte answers do not fit one answer packet.
    if (!large_answer_due)
        request_frame_chunk(*this, frame_read, panel_open, frame_counter, frame_chunk);
}

// ---- the block ----

QByteArray CKTQ_gui_dav740m::assemble_settings() const
{
    // The exact reverse of take_settings: a change in the order of parts here must be made there
    // too.
    QByteArray block;
    block.reserve(settings_length());
    block.append(reinterpret_cast<const char*>(screen_header), header_size);
    block.append(reinterpret_cast<const char*>(elements.data()), int(elements.size()));
    for (uint16_t offset : message_offsets) {
        char le[2];
        qToLittleEndian<quint16>(offset, le);
        block.append(le, 2);
    }
    block.append(reinterpret_cast<const char*>(parameter_records.data()), int(parameter_records.size()));
    block.append(reinterpret_cast<const char*>(button_actions.data()), int(button_actions.size()));
    return block;
}

bool CKTQ_gui_dav740m::check_all_received()
{
    // The buffers hold zeros after the layout, so sending before the block and strings are in
    // would write those over the device's data.
    if (!settings_fetch.needed && settings_received && strings_received)
        return true;
    log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
    return false;
}

void CKTQ_gui_dav740m::send_settings()
{
    if (!check_all_received())
        return;
    const QByteArray block = assemble_settings();
    // Checked before reads.stop(), so a block that cannot travel leaves a read under way alone.
    if (!check_block_travels(link, block.size(), name, size_logged))
        return;
    // A write or read on its way is no longer this transfer's; the block
    // goes at the next poll.
    reads.stop();
    writes.begin(CODE_WRITE_SETTINGS);
}

// ---- texts ----

bool CKTQ_gui_dav740m::pack_texts(const QStringList& element_texts, const QStringList& message_texts)
{
    // All work is done on copies that replace the members only at the end; if the texts do not
    // fit, the old ones stay whole.
    std::vector<uint8_t> area(user_strings.size(), 0);
    std::vector<uint8_t> new_elements = elements;
    std::vector<uint16_t> new_offsets = message_offsets;
    // Only the whole chunks travel; offset 0 stays the empty text.
    const int usable = qMin(int(area.size()), strings_chunk_count() * strings_chunk_size);
    // A text of 3 bytes takes positions 1 to 3 with its zero at 4, so the next one starts at 5.
    int position = 1;
    bool fits = true;

    auto place = [&](const QString& text, uint16_t& offset) {
        if (text.isEmpty()) {
            offset = 0;
            return;
        }
        const QByteArray bytes = encode_device_text(text);
        // The extra byte is the closing zero, already there from the zero fill. A text whose zero
        // lands on the last usable byte still fits.
        if (position + bytes.size() + 1 > usable) {
            fits = false;
            return;
        }
        offset = uint16_t(position);
        std::memcpy(area.data() + position, bytes.constData(), size_t(bytes.size()));
        position += bytes.size() + 1;
    };

    for (int i = 0; i < int(element_count) && fits; ++i) {
        uint8_t* e = new_elements.data() + i * element_size;
        // Other element types keep their bytes untouched.
        if (e[OFF_TYPE] != ELEMENT_TEXT)
            continue;
        uint16_t offset = 0;
        // An element beyond the end of a shorter list gets the empty text.
        place(i < element_texts.size() ? element_texts[i] : QString(), offset);
        qToLittleEndian<quint16>(offset, e + OFF_TEXT_OFFSET);
    }
    for (int j = 0; j < int(message_count) && fits; ++j)
        place(j < message_texts.size() ? message_texts[j] : QString(), new_offsets[size_t(j)]);

    if (!fits) {
        log_message(QStringLiteral("тексты не помещаются в память пользовательских строк модуля"), LOG_FAILURE);
        return false;
    }
    // Changes memory only; the texts reach the device through send_settings.
    user_strings = std::move(area);
    elements = std::move(new_elements);
    message_offsets = std::move(new_offsets);
    return true;
}

namespace {
QString text_at(const std::vector<uint8_t>& area, int offset)
{
    // Offset 0 is the empty text, and one outside the area reads as empty as well.
    if (offset <= 0 || offset >= int(area.size()))
        return QString();
    const auto* start = reinterpret_cast<const char*>(area.data() + offset);
    // The search stops at the end of the area. In an area of 10 bytes, offset 7 with no zero after
    // it gives the last 3 bytes.
    const void* nul = std::memchr(start, 0, area.size() - size_t(offset));
    const int length = nul ? int(static_cast<const char*>(nul) - start) : int(area.size()) - offset;
    return decode_device_text(start, length);
}
} // namespace

void CKTQ_gui_dav740m::unpack_texts(QStringList& element_texts, QStringList& message_texts) const
{
    element_texts.clear();
    for (int i = 0; i < int(element_count); ++i) {
        const uint8_t* e = element(i);
        // Elements of other types add an empty entry, so list positions equal element numbers, as
        // pack_texts expects.
        element_texts << (e[OFF_TYPE] == ELEMENT_TEXT
                              ? text_at(user_strings, qFromLittleEndian<quint16>(e + OFF_TEXT_OFFSET))
                              : QString());
    }
    message_texts.clear();
    for (int j = 0; j < int(message_count); ++j)
        message_texts << text_at(user_strings, message_offsets[size_t(j)]);
}

} // namespace __ktq_m_gui
