/*
 * Holds one byte: display base 16 makes typed text parse as hexadecimal, textFromValue pads it.
 */
#include "modules/comm/hex_byte_box.h"

hex_byte_box::hex_byte_box(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, 255);
    setDisplayIntegerBase(16);
}

QString hex_byte_box::textFromValue(int value) const
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}
