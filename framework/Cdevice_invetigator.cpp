/*
 * Discovers a device's structure by asking one question at a time and builds a window or
 * placeholder for what it finds. The step member drives it: an odd step means a request is due,
 * the even step after it means its answer is awaited, and 0 means idle. poll() sends and times
 * out, while process_reply() stores an answer and picks the next odd step. Steps 1 to 10 read the
 * device's own data once; steps 11 to 18 repeat for each module_cursor until create_module() has
 * built the last module. start() must run first, since it sets the step and clears the counters.
 */
#include "framework/Cdevice_invetigator.h"
#include "framework/CKTQ_dummy.h"
#include "framework/collapsed_widgets.h"
#include "framework/device_record.h"
#include "framework/module_factory.h"
#include "framework/page_area.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/system/module_system_wnd.h"

#include <QTabBar>
#include <QTabWidget>
#include <QtEndian>
#include <cstring>

namespace {
// Compared with the low byte of the module type word only; the high byte does not affect these two
// choices.
constexpr uint8_t KIND_CUSTOM = 13;
constexpr uint8_t KIND_RADIO = 14;

// Polls without an accepted reply before a request is queued again.
constexpr uint16_t REPLY_WAIT = 20;

void log_plain(const QString& text)
{
    system_log.append(text, LOG_INFO);
}

// Reads two bytes, low byte first: 0D 02 gives 0x020D. The caller must have checked that the
// length is 2.
uint16_t u16(const record_descriptor& d)
{
    return qFromLittleEndian<uint16_t>(d.data);
}
} // namespace

Cdevice_invetigator::Cdevice_invetigator(link_context* l, QTabWidget* t, void* ud)
    : name(QStringLiteral("Исследователь")), user_data(ud), link(l), tabs(t)
{
}

// May be called in the middle of a run: with the step back at 1, answers to earlier requests are
// dropped until their code is awaited again.
void Cdevice_invetigator::start()
{
    step = 1;
    module_cursor = 0;
    submodule_cursor = 0;
    submodule_count = 0;
    module_count = 0;
    software_version = 0;
    hardware_version = 0;
    device_type = 0;
    std::memset(serial_number, 0, sizeof(serial_number));
    wait_ticks = 0;
    log_plain(QStringLiteral("Определение структуры устройства.."));
}

// Goes back to step 11, not 1, so the device's own data is kept. The caller has already advanced
// module_cursor.
void Cdevice_invetigator::next_module()
{
    step = 11;
    submodule_cursor = 0;
    submodule_count = 0;
    wait_ticks = 0;
}

// Step 0 makes poll() return at once and awaits() refuse every code. The device information is
// shown only now, when the identity and all modules are known.
void Cdevice_invetigator::finish()
{
    log_plain(QStringLiteral("Структура устройства определена"));
    step = 0;
    if (link && link->device && !link->device->modules.isEmpty())
        if (auto* sys = dynamic_cast<module_system_wnd*>(link->device->modules.first()))
            sys->show_device_info();
}

device_identity Cdevice_invetigator::identity() const
{
    device_identity id;
    id.device_type = device_type;
    id.software_version = software_version;
    id.hardware_version = hardware_version;
    std::memcpy(id.serial_number, serial_number, sizeof(id.serial_number));
    return id;
}

// Addressed to module_cursor, which stays 0 through the device-wide questions of steps 1 to 9 and
// then names the module being queried.
void Cdevice_invetigator::send_command(const record_descriptor& d)
{
    if (link)
        // The largest discovery answer is the 15-byte serial number.
        link->request(module_cursor, d.code, d.data, d.length, 15, request_kind::read);
}

const QString& Cdevice_invetigator::get_submodule_name(uint8_t)
{
    // Static because the caller gets a reference, which must outlive this call.
    static const QString empty;
    return empty;
}

const QString& Cdevice_invetigator::get_input_function_name(uint8_t)
{
    return unknown_name();
}

const QString& Cdevice_invetigator::get_output_function_name(uint8_t)
{
    return unknown_name();
}

void Cdevice_invetigator::poll()
{
    if (step == 0)
        return;

    // Sending moves to the even step, so a request goes out once and not at every poll.
    if (step & 1) {
        record_descriptor d;
        d.marker = RECORD_MARKER;
        switch (step) {
        case 1: d.code = 21; break;   // device type
        case 3: d.code = 23; break;   // software version
        case 5: d.code = 22; break;   // hardware version
        case 7: d.code = 24; break;   // serial number
        case 9: d.code = 20; break;   // module count
        case 11: d.code = 0; break;   // module type word
        case 13: d.code = 1; break;   // submodule count
        // The one data byte is the number of the submodule asked about, so the cursor must not
        // move until its answer is taken.
        case 15:                      // submodule type word
            d.code = 2;
            d.length = 1;
            d.data = &submodule_cursor;
            break;
        case 17: d.code = 20; break;  // custom id
        default: return;
        }
        send_command(d);
        ++step;
        wait_ticks = 0;
        return;
    }

    // Going back one step makes the next poll send the same question again. With a wait of 20,
    // twenty polls count up, the 21st logs and steps back, and the 22nd sends. Repeats are not
    // limited in number.
    if (wait_ticks >= REPLY_WAIT) {
        log_plain(QStringLiteral("Не удалось получить информацию о модуле %1. Повторная попытка...")
                      .arg(module_cursor));
        --step;
    } else {
        ++wait_ticks;
    }
}

// Each code maps to the even step that follows its request in poll(), so a new question needs an
// entry in both. Between a timeout and the repeated send the step is odd, and an answer arriving
// then is dropped.
bool Cdevice_invetigator::awaits(uint8_t code) const
{
    switch (code) {
    case 21: return step == 2;
    case 23: return step == 4;
    case 22: return step == 6;
    case 24: return step == 8;
    case 20: return step == 10 || step == 18;
    case 0: return step == 12;
    case 1: return step == 14;
    case 2: return step == 16;
    default: return false;
    }
}

void Cdevice_invetigator::process_reply(const record_descriptor& d)
{
    // A reply counts only in the step that waits for it. A late one, whose
    // request was answered or repeated meanwhile, would otherwise restart
    // discovery after it ended or build a module from another module's data.
    if (!awaits(d.code))
        return;
    // In the cases below, an answer of the wrong length sets the step back to its own odd number,
    // so the question is asked again at the next poll without waiting out the timeout.
    switch (d.code) {
    case 21:
        if (d.length == 2) {
            device_type = u16(d);
            step = 3;
        } else {
            step = 1;
        }
        break;
    case 23:
        if (d.length == 2) {
            software_version = u16(d);
            step = 5;
        } else {
            step = 3;
        }
        break;
    case 22:
        if (d.length == 2) {
            hardware_version = u16(d);
            step = 7;
        } else {
            step = 5;
        }
        break;
    case 24:
        if (d.length == 15) {
            // The text may fill all 15 bytes without a terminator, so the length is bounded. Bytes
            // after the first zero are not copied and stay cleared.
            const size_t n = qstrnlen(reinterpret_cast<const char*>(d.data), 15);
            std::memset(serial_number, 0, sizeof(serial_number));
            std::memcpy(serial_number, d.data, n);
            step = 9;
        } else {
            step = 7;
        }
        break;
    case 20:
        // Module count and custom id share the code: the waiting step tells them apart.
        if (step == 10) {
            if (d.length == 1) {
                module_count = d.data[0];
                step = 11;
                log_plain(QStringLiteral("Устройство имеет %1 модулей").arg(module_count));
                log_plain(QStringLiteral("Определение типа модулей..."));
            } else {
                step = 9;
            }
        } else if (step == 18) {
            if (d.length == 4) {
                custom_id = qFromLittleEndian<uint32_t>(d.data);
                create_module();
            } else {
                step = 17;
            }
        }
        break;
    case 0:
        if (d.length == 2) {
            module_type = u16(d);
            step = 13;
        } else {
            step = 11;
        }
        break;
    case 1:
        if (d.length == 1) {
            submodule_count = d.data[0];
            if (submodule_count > 0) {
                // Sized before the first type is asked for, because code 2 answers are stored by
                // index and dropped while the list is empty.
                submodule_types.assign(submodule_count, 0);
                submodule_cursor = 0;
                step = 15;
            } else {
                submodule_types.clear();
                module_complete();
            }
        } else {
            step = 13;
        }
        break;
    case 2:
        // Only while the types of the module being queried are being read.
        if (submodule_types.empty() || submodule_cursor >= submodule_types.size()
            || submodule_cursor >= submodule_count)
            break;
        if (d.length == 2) {
            submodule_types[submodule_cursor] = u16(d);
            // With 3 submodules the cursor goes 0, 1, 2; at 2 the sum equals the count and the
            // module is complete.
            if (submodule_cursor + 1 == submodule_count) {
                module_complete();
            } else {
                ++submodule_cursor;
                step = 15;
            }
        } else {
            step = 15;
        }
        break;
    default:
        break;
    }
}

// A type word such as 0x020D has the low byte 13, so its custom id is read through steps 17 and 18
// before the module is built. The submodule types already read are kept meanwhile.
void Cdevice_invetigator::module_complete()
{
    if ((module_type & 0xFF) == KIND_CUSTOM) {
        step = 17;
        return;
    }
    create_module();
}

void Cdevice_invetigator::create_module()
{
    using namespace module_factory;

    if (tabs) {
        tabs->tabBar()->hide();
        // Tab gives the tab widget's focus to its bar; hidden, the bar would
        // hold it and the pages' controls could not be reached. Ctrl+Tab in a
        // page still switches pages.
        tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    }

    const device_identity id = identity();
    module_args args;
    args.parent = tabs;
    args.type = module_type;
    args.link = link;
    args.index = module_cursor;
    args.user_data = user_data;
    // Points to a local, so it is valid only until this function returns.
    args.identity = &id;
    const uint8_t kind = uint8_t(module_type & 0xFF);
    const made_module made = make_module(args, device_type, custom_id);
    __ktq_module::CKTQ_module_interface* m = made.module;

    // Null when the module is not a widget: it then gets no tab but still joins the device's list.
    QWidget* page = dynamic_cast<QWidget*>(m);
    if (page && tabs)
        tabs->addTab(new page_area(page), m->get_name());

    if (link && link->device)
        link->device->insert_module(m);

    // The factory's rule decides: none ignores the reported submodules, by_kind builds each from
    // the parent's kind, and any other rule adds placeholders.
    if (made.submodules != submodule_rule::none) {
        for (int i = 0; i < submodule_count && i < int(submodule_types.size()); ++i) {
            submodule_args sa;
            sa.type = submodule_types[size_t(i)];
            sa.link = link;
            sa.parent_index = module_cursor;
            sa.user_data = user_data;
            if (made.submodules == submodule_rule::by_kind)
                m->add_submodule(make_submodule(kind, sa));
            else
                m->add_submodule(new __ktq_sm_dummy::CKTQ_submodule_dummy(
                    sa.type, sa.link, sa.parent_index, sa.user_data));
        }
    }

    // With its submodule pages in place, the page is whole.
    collapsed_widgets::take_no_focus(page);

    if (kind == KIND_RADIO && page && tabs)
        tabs->setCurrentWidget(page_area::tab_of(page));

    submodule_types.clear();
    submodule_types.shrink_to_fit();

    log_plain(QStringLiteral("Обнаружен модуль: %1").arg(m->get_name()));

    // Advanced only after everything above has used it as this module's index. With 3 modules, it
    // becomes 3 after module 2 and discovery ends.
    ++module_cursor;
    if (module_cursor == module_count)
        finish();
    else
        next_module();
}
