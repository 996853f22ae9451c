#pragma once
#include "framework/CKTQ_module_interface.h"
#include "requests/bounded_request.h"
#include "framework/device_identity.h"

#include <QString>
#include <vector>

class QTabWidget;
struct link_context;

// Learns the device's identity and structure after a connect, one request
// outstanding at a time, and has an object made for every module. It is the
// last entry of the module list, so its list position is always the index of
// the module it queries and the poll cycle routes the replies to it. The
// questions of one code are the items of one bounded read: an answer counts
// for its own ask only, and the next question of that code waits while an
// earlier one's answer may still come, so a late answer never lands in the
// next submodule, nor a module count in a custom id.
class Cdevice_invetigator : public __ktq_module::CKTQ_module_interface
{
public:
    Cdevice_invetigator(link_context* link, QTabWidget* tabs, void* user_data);
    ~Cdevice_invetigator() override = default;

    void start();
    void next_module();
    void finish();
    // The module at module_cursor is complete: make its objects and its page.
    void create_module();
    device_identity identity() const;

    uint8_t get_state() override { return 1; }   // never asked for its mode
    uint8_t get_mode() override { return 0; }
    void request_settings() override {}
    void load_settings_from_nv() override {}
    void save_settings_to_nv() override {}
    uint16_t get_type() override { return module_type; }
    uint16_t get_submodule_type(uint8_t) override { return 0; }
    uint8_t get_index() override { return 0; }
    void set_state(uint8_t) override {}
    void set_mode(uint8_t) override {}
    void write_settings(const uint8_t*, uint8_t) override {}
    // To module_cursor; a record that does not fit is covered by the repeat.
    void send_command(const record_descriptor& d) override;
    void process_reply(const record_descriptor& d) override;
    void poll() override;
    const QString& get_name() override { return name; }
    const QString& get_submodule_name(uint8_t) override;
    void refresh_view() override {}
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface*) override {}
    int get_submodule_count() override { return 0; }
    const QString& get_input_function_name(uint8_t) override;
    const QString& get_output_function_name(uint8_t) override;

    // Each request has a step that queues it (an odd value) and, right after,
    // one that waits for its reply; idle before the start and once the
    // structure is known.
    enum class step_t : uint32_t {
        idle = 0,
        ask_device_type = 1,
        await_device_type,
        ask_software_version,
        await_software_version,
        ask_hardware_version,
        await_hardware_version,
        ask_serial_number,
        await_serial_number,
        ask_module_count,
        await_module_count,
        ask_module_type,        // of the module at module_cursor, as are those below
        await_module_type,
        ask_submodule_count,
        await_submodule_count,
        ask_submodule_type,     // of the submodule at submodule_cursor
        await_submodule_type,
        ask_custom_id,          // custom modules only
        await_custom_id,
    };

    // Module 0 answers the device's codes (21 to 24, and 20 for the module count).
    static constexpr uint8_t CODE_MODULE_TYPE = 0;
    static constexpr uint8_t CODE_SUBMODULE_COUNT = 1;
    static constexpr uint8_t CODE_SUBMODULE_TYPE = 2;
    static constexpr uint8_t CODE_MODULE_COUNT = 20;
    static constexpr uint8_t CODE_CUSTOM_ID = 20;   // the same code, asked of a custom module
    static constexpr uint8_t CODE_DEVICE_TYPE = 21;
    static constexpr uint8_t CODE_HARDWARE_VERSION = 22;
    static constexpr uint8_t CODE_SOFTWARE_VERSION = 23;
    static constexpr uint8_t CODE_SERIAL_NUMBER = 24;

    step_t step = step_t::idle;
    uint8_t module_cursor = 0;
    uint8_t submodule_cursor = 0;
    uint8_t submodule_count = 0;
    uint8_t module_count = 0;
    uint16_t software_version = 0;
    uint16_t hardware_version = 0;
    uint16_t device_type = 0;
    uint8_t serial_number[15] = {};
    uint16_t module_type = 0;
    // Held from a submodule count above 0 until the module's objects are made.
    std::vector<uint16_t> submodule_types;
    uint32_t custom_id = 0;
    QString name;
    void* user_data;
    link_context* link;
    QTabWidget* tabs;

private:
    // A question unanswered for 22 polls (or the line's answer time) is asked
    // again, without end.
    static request_rules question_rules();
    void ask_question();
    bounded_request& question_of(uint8_t code);
    bool answers_may_come() const;

    void take_reply(const record_descriptor& d);
    void module_complete();
    bool awaits(uint8_t code) const;
    // The code a step's request goes with, the asking step's or the waiting one's.
    static int request_code(step_t s);

    // One read a code, in the order of codes_asked.
    std::vector<bounded_request> questions;
    // Re-asks of the question under way already logged.
    int re_asks_logged = 0;
    // The module is known; it is made once no answer of an earlier ask can
    // still come, since making it moves the index the replies go to.
    bool make_when_quiet = false;
};
