#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// Texts the device stores are Windows-1251, the code page of the tool the
// device was made with, on every platform and in both directions.
QByteArray encode_device_text(const QString& text);
QString decode_device_text(const char* bytes, int length);
QString decode_device_text(const QByteArray& bytes);
// True when the device gets this text as it is: every character has a
// Windows-1251 byte, and no zero byte cuts it short.
bool device_text_holds(const QString& text);

// A text field of `size` bytes: up to the first zero byte.
QString read_text_field(const uint8_t* at, int size);
// Encoded, cut to `size` bytes and zero-padded.
void write_text_field(uint8_t* at, int size, const QString& text);
