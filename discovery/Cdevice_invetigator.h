#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/item_read.h"
#include "framework/device_identity.h"

#include <QString>
#include <vector>

class QTabWidget;
struct link_context;

// Learns the device's identity and structure after a connect, one request
// outstanding at a time, and has an object made for every module. It is the
// last entry of the module list, so its list position is always the index of
// the module it queries and the poll cycle routes the replies to it. Its
// questions are the steps of one item read: an answer counts for its own ask
// only, and the next question of a code waits while an earlier one's answer
// may still come, so a late answer never lands in the next submodule, nor a
// module count in a custom id.
class Cdevice_invetigator : public __ktq_module::CKTQ_module_base
{
public:
    Cdevice_invetigator(link_context* link, QTabWidget* tabs, void* user_data);

    void start();
    void next_module();
    void finish();
    // The module at module_cursor is complete: make its objects and its page.
    void create_module();
    device_identity identity() const;

    uint16_t get_type() override { return module_type; }
    // To module_cursor; a record that does not fit is covered by the repeat.
    void send_command(const record_descriptor& d) override;
    void process_reply(const record_descriptor& d) override;
    void poll() override;
    void refresh_view() override {}

    // The question discovery asks now; none before the start and once the
    // structure is known.
    enum class question : uint32_t {
        none = 0,
        device_type,
        software_version,
        hardware_version,
        serial_number,
        module_count,
        module_type,        // of the module at module_cursor, as are those below
        submodule_count,
        submodule_type,     // of the submodule at submodule_cursor
        custom_id,          // custom modules only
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

    question asking = question::none;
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
    QTabWidget* tabs;

private:
    // A question unanswered for 22 polls (or the line's answer time) is asked
    // again, without end.
    static request_rules question_rules();
    // The next question, asked at the next poll.
    void ask(question q);
    static uint8_t code_of(question q);

    void take_reply(const record_descriptor& d);
    void module_complete();

    // The questions, one read a code.
    item_read questions;
    // The last answer came but could not be used: its re-ask says nothing.
    bool answered_unusable = false;
    // The module is known; it is made once no answer of an earlier ask can
    // still come, since making it moves the index the replies go to.
    bool make_when_quiet = false;
};
