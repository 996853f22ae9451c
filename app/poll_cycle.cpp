#include "app/poll_cycle.h"

#include "framework/CKTQ_module_interface.h"
#include "requests/module_requests.h"
#include "requests/request_codes.h"
#include "framework/system_log.h"
#include "link/link_base.h"
#include "link/link_clock.h"
#include "link/request_queue.h"

using __ktq_module::CKTQ_module_interface;

namespace {

// Failed receives in a row after which the connection may count as lost:
// it does once nothing has come for longer than an answer may take.
constexpr int kLostAfter = 30;

uint8_t receive_one(link_context& link)
{
    link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);
    const uint8_t received = link.transport->receive(link.rx_buffer);
    link.rx_packet.set_received_length(received);
    return received;
}

void dispatch(link_context& link, device_record& device)
{
    record_descriptor d;
    d.marker = RECORD_MARKER;
    while (link.rx_packet.has_records()) {
        const uint8_t index = link.rx_packet.next_record(d);
        // The answer to the tick's own state request tells the line's place.
        if (d.code == request_codes::CODE_STATE)
            link.clock.mark_answered();
        // Read the size anew: discovery inserts modules while it takes its replies.
        if (index < device.modules.size() && device.modules[index])
            device.modules[index]->process_reply(d);
    }
    link.clock.answer_packet_done();
}

// A slow tick finds several answers in one read: every whole frame is taken
// in order (replies are taken by state, so a late one does no harm). The tick
// counts as answered when any of them carried a packet. Each pending receive
// takes a held frame without reading, so the loops end with what is held.
void receive_and_dispatch(link_context& link, device_record& device)
{
    uint8_t received = receive_one(link);
    while (received == 0 && link.transport->frame_pending())
        received = receive_one(link);

    if (received != 0) {
        if (link.lost) {
            system_log.append(QStringLiteral("Соединение восстановлено"), LOG_SUCCESS);
            // The device may have restarted: nothing asked before is
            // answered, nothing fetched before counts.
            link.clock.restart();
            device.settings_lost_all();
        }
        link.lost = 0;
        link.error_series = 0;
        link.connection_state = CONNECTION_CONNECTED;
        // What goes from now on waits for an answer of its own.
        link.unanswered_since = link.clock.stamp().packet;
    } else {
        ++link.packets_failed;
        ++link.error_series;
        if (link.error_series > link.max_error_series)
            link.max_error_series = link.error_series;
    }

    dispatch(link, device);
    while (link.transport->frame_pending())
        if (receive_one(link) != 0)
            dispatch(link, device);
}

// A slow line answers up to 500 ms late: only a silence longer than that,
// and of kLostAfter receives at least, is a lost link. Asked once this
// poll's receive counts: then whatever could have come by now has come.
void check_lost(link_context& link)
{
    if (link.lost || link.error_series < kLostAfter)
        return;
    const ask_stamp since{link.unanswered_since, link.clock.restart_count()};
    if (!link.clock.waited_past(since, answer_ms))
        return;
    link.lost = 1;
    link.connection_state = CONNECTION_NONE;
    system_log.append(QStringLiteral("Соединение потеряно. Попытка восстановления соединения..."), LOG_FAILURE);
}

} // namespace

void run_exchange(link_context& link, device_record& device)
{
    link.clock.advance();
    // A lost endpoint is reopened in the background; until then the receives
    // keep failing and are counted as such.
    link.transport->recover();

    if (link.skip_receive)
        link.skip_receive = 0;
    else
        receive_and_dispatch(link, device);
    link.clock.received();
    check_lost(link);

    ++link.packets_total;
    // One byte each: the state and the mode. The state request goes in every
    // packet; its answers mark the line's place (link_clock).
    if (link.request(device.current_module, request_codes::CODE_STATE, nullptr, 0, 1, request_kind::read)
        && !link.queue.last_carried())
        link.clock.mark();

    if (device.current_module < device.modules.size()) {
        CKTQ_module_interface* shown = device.modules[device.current_module];
        if (shown && shown->get_state() == 0 && link.connection_state == CONNECTION_CONNECTED)
            link.request(device.current_module, request_codes::CODE_MODE, nullptr, 0, 1,
                         request_kind::read);
    }

    if (device.shown_module != device.current_module) {
        // A page shown again after another one: what it gave up on is asked again.
        device.shown_module = device.current_module;
        if (auto* shown = device.module_at(device.current_module)) {
            device.take_lost_settings(device.current_module);
            shown->page_shown();
        }
    }

    for (int i = 0; i < device.modules.size(); ++i)
        if (device.modules[i]) {
            device.modules[i]->step_waits();
            device.modules[i]->poll();
        }

    link.transport->send(link.tx_buffer, link.tx_packet.get_length());
    link.clock.sent();

    if (link.disconnect_request) {
        // What waits for the next packet goes first: the close waits one tick
        // for it. Whatever is carried after that never goes, and says so.
        if (link.queue.carried_count() > 0 && !link.disconnect_waited) {
            link.disconnect_waited = 1;
            link.next_tx();
            return;
        }
        for (const request_note& note : link.queue.drop_carried())
            log_named(note.owner, QString::fromUtf8(note.postponed), LOG_FAILURE);
        // The request stays set and the packet unreset until the next connect.
        link.transport->close();
        link.connection_state = CONNECTION_DISCONNECTED;
        system_log.append(QStringLiteral("Соединение разорвано"), LOG_SUCCESS);
    } else {
        link.next_tx();
    }
}
