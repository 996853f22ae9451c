#include "discovery/Cdevice_invetigator.h"
#include "framework/CKTQ_dummy.h"
#include "widgets/collapsed_widgets.h"
#include "framework/device_record.h"
#include "discovery/module_factory.h"
#include "widgets/page_area.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/system/module_system_wnd.h"

#include <QTabBar>
#include <QTabWidget>
#include <QtEndian>
#include <algorithm>
#include <cstring>

using question = Cdevice_invetigator::question;
using module_factory::module_kind;

namespace {
// The serial number's bytes: the largest answer discovery asks for.
constexpr int SERIAL_LENGTH = int(sizeof(Cdevice_invetigator::serial_number));

void log_plain(const QString& text)
{
    system_log.append(text, LOG_INFO);
}

uint16_t u16(const record_descriptor& d)
{
    return qFromLittleEndian<uint16_t>(d.data);
}
} // namespace

request_rules Cdevice_invetigator::question_rules()
{
    request_rules r;
    r.wait = 22;
    r.lost_asks = r.most_sends = 1 << 30;
    return r;
}

Cdevice_invetigator::Cdevice_invetigator(link_context* l, QTabWidget* t, void* ud)
    : CKTQ_module_base(QStringLiteral("Исследователь"), 0, l, 0, ud), tabs(t),
      questions(clock_of(l), nullptr, question_rules())
{
    // It has no settings of its own.
    settings_fetch.needed = 0;
}

uint8_t Cdevice_invetigator::code_of(question q)
{
    switch (q) {
    case question::device_type: return CODE_DEVICE_TYPE;
    case question::software_version: return CODE_SOFTWARE_VERSION;
    case question::hardware_version: return CODE_HARDWARE_VERSION;
    case question::serial_number: return CODE_SERIAL_NUMBER;
    case question::module_count: return CODE_MODULE_COUNT;
    case question::module_type: return CODE_MODULE_TYPE;
    case question::submodule_count: return CODE_SUBMODULE_COUNT;
    case question::submodule_type: return CODE_SUBMODULE_TYPE;
    case question::custom_id: return CODE_CUSTOM_ID;
    case question::none: break;
    }
    return 0;
}

void Cdevice_invetigator::ask(question q)
{
    asking = q;
    if (q == question::none)
        questions.stop();
    else
        questions.next(code_of(q), q == question::submodule_type ? submodule_cursor : 0);
}

void Cdevice_invetigator::start()
{
    module_cursor = 0;
    submodule_cursor = 0;
    submodule_count = 0;
    module_count = 0;
    software_version = 0;
    hardware_version = 0;
    device_type = 0;
    std::memset(serial_number, 0, sizeof(serial_number));
    make_when_quiet = false;
    ask(question::device_type);
    log_plain(QStringLiteral("Определение структуры устройства.."));
}

void Cdevice_invetigator::next_module()
{
    submodule_cursor = 0;
    submodule_count = 0;
    ask(question::module_type);
}

void Cdevice_invetigator::finish()
{
    log_plain(QStringLiteral("Структура устройства определена"));
    ask(question::none);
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

void Cdevice_invetigator::send_command(const record_descriptor& d)
{
    if (link)
        link->request(module_cursor, d.code, d.data, d.length, SERIAL_LENGTH, request_kind::read);
}

void Cdevice_invetigator::poll()
{
    if (make_when_quiet) {
        if (questions.answers_may_come())
            return;
        make_when_quiet = false;
        create_module();
    }
    if (asking == question::none || !link)
        return;
    // A re-ask says that an answer did not come only when it can no longer
    // come; one after an unusable answer, or after a wait that ran out while
    // the answer may still come, says nothing.
    const bool last_lost = !answered_unusable && !clock_of(link).may_answer(questions.last_sent());
    questions.send(name, [this, last_lost](bool first) {
        // Only the submodule type's request says which one.
        const bool which = asking == question::submodule_type;
        const bool lost = !first && last_lost;
        if (!link->request(module_cursor, code_of(asking), which ? &submodule_cursor : nullptr, which ? 1 : 0,
                           SERIAL_LENGTH, request_kind::read))
            return false;
        answered_unusable = false;
        if (lost)
            log_plain(QStringLiteral("Не удалось получить информацию о модуле %1. Повторная попытка...")
                          .arg(module_cursor));
        return true;
    });
}

void Cdevice_invetigator::process_reply(const record_descriptor& d)
{
    // A reply counts only for the ask of the question under way. A late one,
    // whose request was answered or repeated meanwhile, would otherwise
    // restart discovery after it ended or build a module from another
    // module's data. Each closes its own ask first, a copy too, so that the
    // module is made as soon as nothing more can come.
    if (!questions.take(d.code) || make_when_quiet)
        return;
    const question asked = asking;
    const uint8_t module_asked = module_cursor;
    const uint8_t submodule_asked = submodule_cursor;
    take_reply(d);
    // Not usable (a wrong length): nothing moved, asked again.
    if (asking == asked && !make_when_quiet && module_cursor == module_asked
        && submodule_cursor == submodule_asked) {
        answered_unusable = true;
        questions.wrong();
    }
}

void Cdevice_invetigator::take_reply(const record_descriptor& d)
{
    // A reply of another length is no answer: the question stays, and goes
    // again. Module count and custom id share a code: the question asked
    // tells them apart.
    switch (asking) {
    case question::device_type:
        if (d.length == 2) {
            device_type = u16(d);
            ask(question::software_version);
        }
        break;
    case question::software_version:
        if (d.length == 2) {
            software_version = u16(d);
            ask(question::hardware_version);
        }
        break;
    case question::hardware_version:
        if (d.length == 2) {
            hardware_version = u16(d);
            ask(question::serial_number);
        }
        break;
    case question::serial_number:
        if (d.length == SERIAL_LENGTH) {
            const size_t n = qstrnlen(reinterpret_cast<const char*>(d.data), SERIAL_LENGTH);
            std::memset(serial_number, 0, sizeof(serial_number));
            std::memcpy(serial_number, d.data, n);
            ask(question::module_count);
        }
        break;
    case question::module_count:
        if (d.length == 1) {
            module_count = d.data[0];
            ask(question::module_type);
            log_plain(QStringLiteral("Устройство имеет %1 модулей").arg(module_count));
            log_plain(QStringLiteral("Определение типа модулей..."));
        }
        break;
    case question::custom_id:
        if (d.length == 4) {
            custom_id = qFromLittleEndian<uint32_t>(d.data);
            questions.finish();
            make_when_quiet = true;
        }
        break;
    case question::module_type:
        if (d.length == 2) {
            module_type = u16(d);
            ask(question::submodule_count);
        }
        break;
    case question::submodule_count:
        if (d.length == 1) {
            submodule_count = d.data[0];
            if (submodule_count > 0) {
                submodule_types.assign(submodule_count, 0);
                submodule_cursor = 0;
                ask(question::submodule_type);
            } else {
                submodule_types.clear();
                module_complete();
            }
        }
        break;
    case question::submodule_type:
        // Only while the types of the module being queried are being read.
        if (submodule_types.empty() || submodule_cursor >= submodule_types.size()
            || submodule_cursor >= submodule_count)
            break;
        if (d.length == 2) {
            submodule_types[submodule_cursor] = u16(d);
            if (submodule_cursor + 1 == submodule_count) {
                module_complete();
            } else {
                ++submodule_cursor;
                ask(question::submodule_type);
            }
        }
        break;
    case question::none:
        break;
    }
}

void Cdevice_invetigator::module_complete()
{
    if (module_factory::kind_of(module_type) == module_kind::custom) {
        ask(question::custom_id);
        return;
    }
    questions.finish();
    make_when_quiet = true;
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
    args.identity = &id;
    const module_kind kind = kind_of(module_type);
    const made_module made = make_module(args, device_type, custom_id);
    __ktq_module::CKTQ_module_interface* m = made.module;

    QWidget* page = dynamic_cast<QWidget*>(m);
    if (page && tabs)
        tabs->addTab(new page_area(page), m->get_name());

    if (link && link->device)
        link->device->insert_module(m);

    if (made.submodules != submodule_rule::none) {
        for (int i = 0; i < submodule_count && i < int(submodule_types.size()); ++i) {
            submodule_args sa;
            sa.type = submodule_types[size_t(i)];
            sa.link = link;
            sa.parent_index = module_cursor;
            sa.user_data = user_data;
            sa.save_all_settings = save_all_settings_of(link ? link->device : nullptr);
            if (made.submodules == submodule_rule::by_kind)
                m->add_submodule(make_submodule(uint8_t(kind), sa));
            else
                m->add_submodule(new __ktq_sm_dummy::CKTQ_submodule_dummy(
                    sa.type, sa.link, sa.parent_index, sa.user_data));
        }
    }

    // With its submodule pages in place, the page is whole.
    collapsed_widgets::take_no_focus(page);

    if (kind == module_kind::radio && page && tabs)
        tabs->setCurrentWidget(page_area::tab_of(page));

    submodule_types.clear();
    submodule_types.shrink_to_fit();

    log_plain(QStringLiteral("Обнаружен модуль: %1").arg(m->get_name()));

    ++module_cursor;
    if (module_cursor == module_count)
        finish();
    else
        next_module();
}
