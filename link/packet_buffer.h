#pragma once
#include <cstdint>

// One record as the tool hands it around: what send_command queues and what
// process_reply receives. For a received record, data points into the receive
// buffer and is valid only during the process_reply call.
struct record_descriptor
{
    uint8_t code = 0;
    uint8_t marker = 0;          // kind of descriptor; never sent, never read on the wire path
    uint8_t length = 0;          // number of data bytes
    const uint8_t* data = nullptr;
    // For a request: the most data bytes its answer can take (an acknowledgement by default).
    uint8_t answer = 1;
};

// The single data byte of a reply that accepts a setting or command.
constexpr uint8_t ACK_ACCEPTED = 0xF0;

// Marker the windows and the poll cycle put into the descriptors they build.
constexpr uint8_t RECORD_MARKER = 0x0F;

// Cursor over one packet held in memory it does not own:
// [record count][record]...; record = [data length + 3][module][code][data].
class packet_buffer
{
public:
    packet_buffer() = default;

    void init(uint8_t* buffer, uint16_t capacity, bool clear);

    // Appends a record; refuses (writing nothing) when it does not fit.
    bool push_record(uint8_t module, uint8_t code, const void* data, int length);
    bool push_request(uint8_t module, uint8_t code);

    // Reads the record at the cursor into d and returns its module index.
    // Only valid while has_records() is true.
    uint8_t next_record(record_descriptor& d);
    bool has_records() const;

    uint8_t get_length() const { return position; }
    uint8_t* get_buffer() const { return buffer; }
    uint16_t get_capacity() const { return capacity; }

    // How many bytes the packet actually holds; the reader never walks past it.
    // Set by whoever filled the buffer (the poll cycle, from the transport's result).
    void set_received_length(int length);

private:
    uint8_t* buffer = nullptr;
    uint16_t capacity = 1;
    uint8_t position = 1;
    int received = 255;
};
