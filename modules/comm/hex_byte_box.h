#pragma once
#include <QSpinBox>

// A byte of a MAC address: two hexadecimal digits, "00" and "0a" as much as "ff".
class hex_byte_box : public QSpinBox
{
public:
    explicit hex_byte_box(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
};
