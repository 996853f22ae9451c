#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QVector>
#include <cstdint>
#include <functional>

// One module of the simulated device.
struct SimModule
{
    uint16_t type = 0;                 // low byte kind, high byte version in tenths
    QVector<uint16_t> submodule_types;
    uint32_t custom_id = 0;            // answered to code 20 for a kind-13 module
    uint8_t state = 0;                 // code 3
    uint8_t mode = 0;                  // code 5
    QByteArray settings;               // code 7 / 8 block; empty: no settings answer
    QVector<QByteArray> submodule_settings; // code 9 / 10 block per submodule
    QMap<QString, QByteArray> blobs;   // free room for a kind's own answers
};

// The far ends' frame faults, for the rows of a table.
enum class frame_fault { corrupt_crc, wrong_address, wrong_frame_length };

// A kind's own fault modes, one enum a kind, so that a misspelt mode does
// not compile. Some take a value; what it means is said at the mode.
enum class rs485_fault {
    refuse_request,   // the Modbus master's code 63 is answered 00
    not_ready,        // value: how many code-62 polls answer "not ready" (no data)
                      // after each accepted request; 255: every one
    exception,        // value: code 64 answers a Modbus exception with this code
    wrong_slave,      // code 64 comes from the next slave address
    short_reply,      // value n: code 64 answers only its first n bytes
};
enum class panel_fault {
    refuse_chunk,     // value: the strings chunk whose next code-30 write is refused, once
};
enum class sensor_fault {
    long_busy,        // value: position replies with the busy bits set after a
                      // code-64 start (3 when off)
};

// The modes of one kind switched on, by module index, each with its value.
template <class Mode>
class kind_faults
{
public:
    void set(int module, Mode mode, int value = 0) { on[{module, int(mode)}] = value; }
    void clear(int module, Mode mode) { on.remove({module, int(mode)}); }
    bool has(int module, Mode mode) const { return on.contains({module, int(mode)}); }
    int value(int module, Mode mode, int off = 0) const { return on.value({module, int(mode)}, off); }

private:
    QMap<QPair<int, int>, int> on;
};

// One request the device received, in order.
struct SimRequest
{
    uint8_t module = 0;
    uint8_t code = 0;
    QByteArray data;
};

// What the line does to the requests on their way to the device and to the
// device's answers on their way to the tool, record by record, keyed by
// module and code. Applied where the device takes its request packet and
// builds its answer packet, so it holds behind every transport.
enum class line_mode {
    unheard,          // the request never reaches the device: not acted on, not answered
    lost,             // taken out of its packet; kept, so that a release brings it late
    late,             // its whole answer packet comes `packets` polls later, the
                      // packets after it behind it (a line keeps their order)
    doubled,          // comes twice in its packet
    echoed,           // comes in its packet and once more `packets` answer packets later
    every_nth_lost,   // every `packets`-th answer packet that carries one is lost whole
};

struct line_fault
{
    static constexpr int any = -1;
    static constexpr int from_now_on = -1;

    // {module, code, mode, packets, count}; what is left out, as below.
    line_fault(int on_module = any, int on_code = any, line_mode how = line_mode::lost, int packets_n = 0,
               int answers = from_now_on)
        : module(on_module), code(on_code), mode(how), packets(packets_n), count(answers)
    {
    }

    int module = any;
    int code = any;
    line_mode mode = line_mode::lost;
    int packets = 0;             // late: how many packets later; every_nth_lost: the period
    int count = from_now_on;     // answers it takes (lost packets, for every_nth_lost)
    QSet<int> codes;             // several codes, in place of `code`, when given

    bool matches(const SimRequest& r) const
    {
        if (module != any && r.module != module)
            return false;
        return codes.isEmpty() ? code == any || r.code == code : codes.contains(r.code);
    }

    // The requests of these codes (of this module, or of every one) never reach the device.
    static line_fault unheard(const QSet<int>& of_codes, int on_module = any)
    {
        line_fault f(on_module, any, line_mode::unheard);
        f.codes = of_codes;
        return f;
    }
};

// A model of the device at the packet level: one answer packet per request
// packet, records in request order with the same module index and code.
class SimDevice : public QObject
{
    Q_OBJECT
public:
    explicit SimDevice(QObject* parent = nullptr);

    // Identity
    uint16_t device_type = 371;
    uint16_t software_version = 15;
    uint16_t hardware_version = 10;
    QByteArray serial = QByteArray("SN-0001");     // up to 15 bytes
    QVector<SimModule> modules;

    // A plain device: the system module with its 2-byte cycle-time block.
    void add_system_module(uint16_t type = 0x0A00, uint16_t cycle_time = 5);
    int add_module(uint16_t type, QVector<uint16_t> submodules = {}, uint32_t custom_id = 0);

    // The answer packets that reach the tool after this request packet: its
    // own, unless the line holds it, with those held before it that are due
    // now, in order (several come together after a held one); none when the
    // device or the line stays silent.
    QVector<QByteArray> answer_packets(const QByteArray& packet);
    // The same where at most one can come (no late line fault).
    QByteArray handle_packet(const QByteArray& packet);

    // The largest answer packet the transport carries (the stub sets its own);
    // records past it are dropped, with a warning, into `dropped`.
    int answer_limit = 255;
    QVector<SimRequest> dropped;

    // What it received.
    QVector<QByteArray> packets;       // every request packet, whole
    QVector<SimRequest> requests;      // every record, in order
    int count_requests(uint8_t module, uint8_t code) const;
    // The codes of the module's records other than state and mode, one list per packet.
    QVector<QVector<int>> codes_per_packet(uint8_t module) const;
    QVector<SimRequest> requests_with_code(uint8_t code) const;
    void clear_log();

    // Fault switches, per test: the device's, the transports' far ends' and
    // each kind's own.
    struct Faults
    {
        int silent_packets = 0;            // the next N packets get no answer
        bool silent = false;               // no answer at all
        QSet<uint8_t> refuse_codes;        // acknowledged with 0x00 instead of 0xF0
        QSet<uint8_t> wrong_length_codes;  // answered with one data byte too many
        QMap<uint8_t, int> reply_on_attempt; // code -> answered only from this attempt on (1-based)
        // Transport-level switches, read by the far ends of the transports.
        bool corrupt_crc = false;
        bool split = false;                // one answer written in two pieces
        bool join = false;                 // two answers in one write
        bool wrong_frame_length = false;   // MBAP length field off by one
        bool wrong_address = false;
        // Only this one of the frame faults on.
        void set_only(frame_fault f)
        {
            corrupt_crc = f == frame_fault::corrupt_crc;
            wrong_address = f == frame_fault::wrong_address;
            wrong_frame_length = f == frame_fault::wrong_frame_length;
        }
        // A kind's own modes, by module index (the kind tables say what each does).
        kind_faults<rs485_fault> rs485;
        kind_faults<panel_fault> panel;
        kind_faults<sensor_fault> sensor;

        // Line faults, several at once: each works on what the ones added
        // before it left of the packet. The id names it from then on.
        int add_line_fault(const line_fault& f);
        // Gone, and what it holds with it.
        void remove_line_fault(int id);
        // What it took comes with the next answer packet, and it takes no more.
        void release_line_fault(int id);
        // The answers it holds now (answer packets on the line for late),
        // and those it took so far (lost packets for every_nth_lost,
        // requests for unheard).
        int line_held(int id) const;
        int line_taken(int id) const;

    private:
        friend class SimDevice;
        // For each answer packet that goes out: the records edited; true
        // when the packet is lost whole. delay: the polls a late fault holds
        // it, and the faults that hold it.
        bool apply_line_faults(QVector<SimRequest>& answers, int answer_limit, int& delay, QVector<int>& by);
        // True when an unheard fault takes the request.
        bool unheard_by_line(const SimRequest& request);

        struct held_answer
        {
            int packets_left;        // -1: until released
            SimRequest answer;
        };
        struct line_state
        {
            int id = 0;
            line_fault fault;
            int taken = 0;
            int seen = 0;            // packets that carried a matching answer
            bool releasing = false;
            bool spent = false;
            QVector<held_answer> held;
        };
        QVector<line_state> line;
        int next_line_id = 1;
        const SimDevice* device = nullptr;
        const line_state* line_of(int id) const;
    } faults;

    // A module kind's own answers. Return true when the record was handled;
    // put the reply data in reply, or set no_reply to answer nothing.
    struct Reply
    {
        QByteArray data;
        bool no_reply = false;
    };
    using KindHandler = std::function<bool(SimDevice& dev, int module, SimModule& m, uint8_t code,
                                           const QByteArray& data, Reply& reply)>;
    // Registered once per kind in the kind table (sim_kinds.cpp).
    static void register_kind(uint8_t kind, KindHandler handler);

signals:
    void packet_answered(const QByteArray& request, const QByteArray& answer);

private:
    bool answer_record(int module, uint8_t code, const QByteArray& data, QByteArray& reply);
    QMap<uint8_t, int> attempts;

    // Answer packets on the line, oldest first: each reaches the tool at the
    // request packet `due`, never before one ahead of it.
    struct on_line
    {
        int64_t due;
        QByteArray answer;
        QVector<int> held_by;
    };
    QVector<on_line> outbox;
    int64_t request_packets = 0;
};

// Framing helpers shared by the far ends of the serial and TCP transports.
namespace sim_frame {
uint16_t crc16(const QByteArray& bytes);
QByteArray rtu(uint8_t address, const QByteArray& packet, bool corrupt_crc = false);
QByteArray mbap(uint16_t transaction, uint8_t address, const QByteArray& packet, int length_delta = 0);
// Packet inside a request frame; false when the frame is not one.
bool parse_rtu(const QByteArray& frame, uint8_t& address, QByteArray& packet);
bool parse_mbap(const QByteArray& frame, uint16_t& transaction, uint8_t& address, QByteArray& packet);
}

// Builds packets and records for tests: hex("02 04 01 03 05").
QByteArray hex(const char* spaced);
QByteArray make_packet(const QVector<SimRequest>& records);
// The records of a packet as the device walks them: a malformed record ends
// the walk. extent, when given, receives the bytes walked (count byte included).
QVector<SimRequest> parse_packet(const QByteArray& packet, int* extent = nullptr);

// Raw frame bytes for tests that build malformed frames by hand.
QByteArray with_crc(QByteArray body);
QByteArray mbap_raw(int follows, const QByteArray& tail, uint16_t transaction = 0x0005);
// n bytes of a repeatable pattern.
QByteArray pattern(int n, int seed, int step = 13);
