#pragma once
#include <QDialog>
#include <cstdint>

namespace Ui {
class dav740_front_panel;
}

// The 740M front panel: the live display and the six keys.
class dav740_front_panel : public QDialog
{
    Q_OBJECT

public:
    explicit dav740_front_panel(QWidget* parent);
    ~dav740_front_panel() override;

    // Shows the display picture scaled to the screen label, pixels kept sharp.
    void show_screen(const QImage& image);

signals:
    void key_pressed(uint8_t _key_code);

private slots:
    void on_Delta_Btn_clicked();
    void on_ABS_Btn_clicked();
    void on_Zero_Btn_clicked();
    void on_Menu_Btn_clicked();
    void on_Down_Btn_clicked();
    void on_Up_Btn_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui::dav740_front_panel* ui;
};
