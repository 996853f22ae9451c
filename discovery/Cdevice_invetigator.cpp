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

using step_t = Cdevice_invetigator::step_t;
using module_factory::module_kind;

namespace {
// The serial number's bytes: the largest answer discovery asks for.
constexpr int SERIAL_LENGTH = int(sizeof(Cdevice_invetigator::serial_number));

using inv = Cdevice_invetigator;
constexpr uint8_t codes_asked[] = {inv::CODE_MODULE_TYPE,     inv::CODE_SUBMODULE_COUNT,
                                   inv::CODE_SUBMODULE_TYPE,  inv::CODE_MODULE_COUNT,
                                   inv::CODE_DEVICE_TYPE,     inv::CODE_HARDWARE_VERSION,
                                   inv::CODE_SOFTWARE_VERSION, inv::CODE_SERIAL_NUMBER};

bool is_asking(step_t s)
{
    return uint32_t(s) & 1;
}

step_t waiting_step(step_t asking)
{
    return step_t(uint32_t(asking) + 1);
}

step_t asking_step(step_t waiting)
{
    return step_t(uint32_t(waiting) - 1);
}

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
    : name(QStringLiteral("Исследователь")), user_data(ud), link(l), tabs(t)
{
    for (size_t i = 0; i < sizeof(codes_asked); ++i)
        questions.emplace_back(clock_of(l), nullptr, question_rules());
}

bounded_request& Cdevice_invetigator::question_of(uint8_t code)
{
    const auto* at = std::find(std::begin(codes_asked), std::end(codes_asked), code);
    return questions[size_t(at - std::begin(codes_asked))];
}

bool Cdevice_invetigator::answers_may_come() const
{
    return std::any_of(questions.begin(), questions.end(), [](const bounded_request& q) { return q.open_asks() > 0; });
}

void Cdevice_invetigator::start()
{
    step = step_t::ask_device_type;
    module_cursor = 0;
    submodule_cursor = 0;
    submodule_count = 0;
    module_count = 0;
    software_version = 0;
    hardware_version = 0;
    device_type = 0;
    std::memset(serial_number, 0, sizeof(serial_number));
    for (bounded_request& q : questions)
        q.stop();
    make_when_quiet = false;
    log_plain(QStringLiteral("Определение структуры устройства.."));
}

void Cdevice_invetigator::next_module()
{
    step = step_t::ask_module_type;
    submodule_cursor = 0;
    submodule_count = 0;
}

void Cdevice_invetigator::finish()
{
    log_plain(QStringLiteral("Структура устройства определена"));
    step = step_t::idle;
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

const QString& Cdevice_invetigator::get_submodule_name(uint8_t)
{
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

int Cdevice_invetigator::request_code(step_t s)
{
    if (s == step_t::idle)
        return -1;
    switch (is_asking(s) ? s : asking_step(s)) {
    case step_t::ask_device_type: return CODE_DEVICE_TYPE;
    case step_t::ask_software_version: return CODE_SOFTWARE_VERSION;
    case step_t::ask_hardware_version: return CODE_HARDWARE_VERSION;
    case step_t::ask_serial_number: return CODE_SERIAL_NUMBER;
    case step_t::ask_module_count: return CODE_MODULE_COUNT;
    case step_t::ask_module_type: return CODE_MODULE_TYPE;
    case step_t::ask_submodule_count: return CODE_SUBMODULE_COUNT;
    case step_t::ask_submodule_type: return CODE_SUBMODULE_TYPE;
    case step_t::ask_custom_id: return CODE_CUSTOM_ID;
    default: return -1;
    }
}

void Cdevice_invetigator::poll()
{
    if (make_when_quiet) {
        if (answers_may_come())
            return;
        make_when_quiet = false;
        create_module();
    }
    if (step == step_t::idle)
        return;
    if (is_asking(step)) {
        question_of(uint8_t(request_code(step))).start();
        re_asks_logged = 0;
        step = waiting_step(step);
    }
    ask_question();
}

void Cdevice_invetigator::ask_question()
{
    bounded_request& question = question_of(uint8_t(request_code(step)));
    question.send(name, [this, &question](bool) {
        if (!link)
            return false;
        // Only the submodule type's request says which one.
        const bool which = step == step_t::await_submodule_type;
        if (!link->request(module_cursor, uint8_t(request_code(step)), which ? &submodule_cursor : nullptr,
                           which ? 1 : 0, SERIAL_LENGTH, request_kind::read))
            return false;
        // A re-ask after a lost answer says so; one after an unusable answer does not.
        if (question.re_asks() > re_asks_logged) {
            re_asks_logged = question.re_asks();
            log_plain(QStringLiteral("Не удалось получить информацию о модуле %1. Повторная попытка...")
                          .arg(module_cursor));
        }
        return true;
    });
}

bool Cdevice_invetigator::awaits(uint8_t code) const
{
    return !is_asking(step) && request_code(step) == code;
}

void Cdevice_invetigator::process_reply(const record_descriptor& d)
{
    // A reply counts only for the ask of the step that waits for it. A late
    // one, whose request was answered or repeated meanwhile, would otherwise
    // restart discovery after it ended or build a module from another
    // module's data.
    if (!awaits(d.code))
        return;
    bounded_request& question = question_of(d.code);
    if (!question.take_answer() || make_when_quiet)
        return;
    const step_t waited = step;
    const uint8_t module_asked = module_cursor;
    const uint8_t submodule_asked = submodule_cursor;
    take_reply(d);
    // Not usable (a wrong length): nothing moved, asked again at the next poll.
    const bool same_question = step == waited && !make_when_quiet && module_cursor == module_asked
        && submodule_cursor == submodule_asked;
    if (same_question) {
        question.wrong();
    } else {
        question.answered();
    }
}

void Cdevice_invetigator::take_reply(const record_descriptor& d)
{
    // A reply of another length is no answer: the step stays, and its request
    // goes again at the next poll. Module count and custom id share a code:
    // the waiting step tells them apart.
    switch (step) {
    case step_t::await_device_type:
        if (d.length == 2) {
            device_type = u16(d);
            step = step_t::ask_software_version;
        }
        break;
    case step_t::await_software_version:
        if (d.length == 2) {
            software_version = u16(d);
            step = step_t::ask_hardware_version;
        }
        break;
    case step_t::await_hardware_version:
        if (d.length == 2) {
            hardware_version = u16(d);
            step = step_t::ask_serial_number;
        }
        break;
    case step_t::await_serial_number:
        if (d.length == SERIAL_LENGTH) {
            const size_t n = qstrnlen(reinterpret_cast<const char*>(d.data), SERIAL_LENGTH);
            std::memset(serial_number, 0, sizeof(serial_number));
            std::memcpy(serial_number, d.data, n);
            step = step_t::ask_module_count;
        }
        break;
    case step_t::await_module_count:
        if (d.length == 1) {
            module_count = d.data[0];
            step = step_t::ask_module_type;
            log_plain(QStringLiteral("Устройство имеет %1 модулей").arg(module_count));
            log_plain(QStringLiteral("Определение типа модулей..."));
        }
        break;
    case step_t::await_custom_id:
        if (d.length == 4) {
            custom_id = qFromLittleEndian<uint32_t>(d.data);
            make_when_quiet = true;
        }
        break;
    case step_t::await_module_type:
        if (d.length == 2) {
            module_type = u16(d);
            step = step_t::ask_submodule_count;
        }
        break;
    case step_t::await_submodule_count:
        if (d.length == 1) {
            submodule_count = d.data[0];
            if (submodule_count > 0) {
                submodule_types.assign(submodule_count, 0);
                submodule_cursor = 0;
                step = step_t::ask_submodule_type;
            } else {
                submodule_types.clear();
                module_complete();
            }
        }
        break;
    case step_t::await_submodule_type:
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
                step = step_t::ask_submodule_type;
            }
        }
        break;
    default:
        break;
    }
}

void Cdevice_invetigator::module_complete()
{
    if (module_factory::kind_of(module_type) == module_kind::custom) {
        step = step_t::ask_custom_id;
        return;
    }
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
