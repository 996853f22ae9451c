#pragma once
#include <QDialog>
#include <cstdint>

namespace Ui {
class dav320_04_front_panel;
}

// The 320-04P front panel: the live display, no keys.
class dav320_04_front_panel : public QDialog
{
    Q_OBJECT

public:
    explicit dav320_04_front_panel(QWidget* parent);
    ~dav320_04_front_panel() override;

    void show_screen(const QImage& image);

signals:
    // Never emitted: the panel has no keys the tool can press.
    void key_pressed(uint8_t _key_code);

private:
    Ui::dav320_04_front_panel* ui;
};
