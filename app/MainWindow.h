#pragma once
#include "framework/device_record.h"
#include "link/link_context.h"

#include <QMainWindow>

namespace Ui { class MainWindow; }

// The tool's only top-level window: owns the transport, the link context with
// both packets and the statistics, and the module list. One timer tick,
// screen_update, runs the whole exchange with the device.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // For tests, which stop the timer and drive the ticks themselves.
    link_context* get_link() { return &link; }
    device_record* get_device() { return &device; }

public slots:
    void screen_update();

private slots:
    void on_Connection_UsbSel_RdBtn_clicked();
    void on_Connection_ComSel_RdBtn_clicked();
    void on_Connection_Refresh_Btn_clicked();
    void on_Connection_Dis_Connect_Btn_clicked();
    void on_Connection_EthSel_RdBtn_clicked();
    void on_ReqInterval_SpnBx_valueChanged(int value);
    void on_CtrlSwitch_TabBx_currentChanged(int index);

private:
    void add_page_keys();
    void step_page(int step);
    void enable_connection_controls(bool flag);
    void show_log_entries();
    void connect_device();
    void replace_transport(uint32_t link_type);

    Ui::MainWindow* ui;
    device_record device;
    link_context link;
};
