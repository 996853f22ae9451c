#include "app/MainWindow.h"
#include "app/application_font.h"
#include "app/poll_cycle.h"
#include "forms/ui_mainwindow.h"

#include "framework/CKTQ_module_interface.h"
#include "discovery/Cdevice_invetigator.h"
#include "widgets/collapsed_widgets.h"
#include "widgets/page_area.h"
#include "framework/system_log.h"
#include "link/link_base.h"
#include "link/link_clock.h"
#include "link/link_com.h"
#include "link/link_eth.h"
#include "link/link_usb.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

using __ktq_module::CKTQ_module_interface;

namespace {
constexpr int kWindowWidth = 785;
constexpr int kWindowHeight = 250;
constexpr int kPollInterval = 10;

enum link_type_t : uint32_t { LINK_USB = 0, LINK_COM = 1, LINK_ETH = 2 };
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    device.current_module = 0;
    device.modules.clear();
    system_log.clear();

    link.device = &device;
    // Waits are measured in time: under load the timer's polls come in bursts.
    link.clock.run_on(link_clock::steady_ms);
    link.transport = new link_usb;
    link.connection_state = CONNECTION_DISCONNECTED;
    link.disconnect_request = 0;
    link.packets_total = 0;
    link.packets_failed = 0;
    link.max_error_series = 0;
    link.error_series = 0;
    link.skip_receive = 1;

    system_log.append(QStringLiteral("Запуск программы"), LOG_INFO);

    link.reset_tx();
    link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);

    if (QFile::exists(QStringLiteral("icon.png")))
        setWindowIcon(QIcon(QStringLiteral("icon.png")));

    // Opens at the fixed size but may be enlarged: the system page's buttons
    // lie below a 250-pixel window's tab area.
    setMinimumSize(kWindowWidth, kWindowHeight);

    apply_application_font();

    ui->setupUi(this);
    resize(kWindowWidth, kWindowHeight);
    // The collapsed connection settings, poll interval and log keep working
    // but are out of the operator's reach.
    collapsed_widgets::take_no_focus(this);
    add_page_keys();

    ui->Connection_UsbSel_RdBtn->setChecked(true);
    on_Connection_UsbSel_RdBtn_clicked();

    link.timer = new QTimer;
    // The default coarse timer drifts by up to 5%; the poll wants 10 ms.
    link.timer->setTimerType(Qt::PreciseTimer);
    connect(link.timer, &QTimer::timeout, this, &MainWindow::screen_update);
    link.timer->start(kPollInterval);

    ui->ReqInterval_SpnBx->setValue(kPollInterval);
}

MainWindow::~MainWindow()
{
    // No tick may run against half-deleted modules; module windows leave the
    // tab widget while the form still exists.
    link.timer->stop();
    // Deleted pages move the focus; the form is gone before this object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    device.clear_modules();
    // The tab widget dies with the base class, after this object's slots.
    disconnect(ui->CtrlSwitch_TabBx, nullptr, this, nullptr);
    delete ui;
    delete link.timer;
    link.timer = nullptr;
    delete link.transport;
    link.transport = nullptr;
}

void MainWindow::add_page_keys()
{
    // The tab widget takes Ctrl+Tab only with the focus in a page, and its bar
    // is hidden: with the focus on "Отключить" nothing changed the page. Window
    // shortcuts catch the keys anywhere in the window, before any control.
    const struct
    {
        QKeySequence keys;
        int step;
    } page_keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& k : page_keys) {
        auto* shortcut = new QShortcut(k.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = k.step] { step_page(step); });
    }
    // A page shown again shows what it knew when it was left: its editors
    // may be open while its module is off. The first poll closes them, and Qt
    // hands the focus of a closed editor on down the Tab order, to a button
    // on the page or "Отключить", where Space would act.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        QTabWidget* tabs = ui->CtrlSwitch_TabBx;
        if (!old || (old->isEnabled() && old->isVisible()) || !tabs->isAncestorOf(old))
            return;
        if (now && (now == tabs->currentWidget() || (page_area::is_editor(now) && tabs->isAncestorOf(now))))
            return;
        page_area::focus_page(tabs->currentWidget());
    });
}

void MainWindow::step_page(int step)
{
    // As the tab widget's own Ctrl+Tab: round past either end, never while it
    // is disabled; setCurrentIndex takes it through currentChanged like any
    // other change of page.
    QTabWidget* tabs = ui->CtrlSwitch_TabBx;
    const int count = tabs->count();
    if (!tabs->isEnabled() || count == 0)
        return;
    // The focus in the page left goes to the new page's first editor, never
    // to a button: Space or Return right after the key must send nothing.
    // Outside the pages it stays where it is.
    QWidget* focus = QApplication::focusWidget();
    const bool in_pages = !focus || tabs->isAncestorOf(focus);
    tabs->setCurrentIndex((tabs->currentIndex() + step + count) % count);
    if (in_pages)
        page_area::focus_page(tabs->currentWidget());
}

void MainWindow::screen_update()
{
    if (link.transport && link.transport->closed == 0)
        run_exchange(link, device);

    ui->ConnectionStatus_TxtLb->setText(
        QStringLiteral("Пакетов всего: %1, из них с ошибкой: %2, макс. серия ошибок: %3")
            .arg(link.packets_total)
            .arg(link.packets_failed)
            .arg(link.max_error_series));

    switch (link.connection_state) {
    case CONNECTION_CONNECTED:
        ui->Connection_ConStatus_Txt->setText(QStringLiteral("Состояние соединения: соединено"));
        ui->CtrlSwitch_TabBx->setEnabled(true);
        enable_connection_controls(false);
        ui->Connection_Dis_Connect_Btn->setText(QStringLiteral("Отключить"));
        break;
    case CONNECTION_DISCONNECTED:
        ui->Connection_ConStatus_Txt->setText(QStringLiteral("Состояние соединения: отключено"));
        ui->CtrlSwitch_TabBx->setEnabled(false);
        enable_connection_controls(true);
        ui->Connection_Dis_Connect_Btn->setText(QStringLiteral("Подключить"));
        break;
    default:
        ui->Connection_ConStatus_Txt->setText(
            QStringLiteral("Состояние соединения: нет соединения"));
        ui->CtrlSwitch_TabBx->setEnabled(true);
        enable_connection_controls(false);
        ui->Connection_Dis_Connect_Btn->setText(QStringLiteral("Отключить"));
        break;
    }

    if (device.current_module < device.modules.size() && device.modules[device.current_module])
        device.modules[device.current_module]->refresh_view();

    show_log_entries();
}

void MainWindow::show_log_entries()
{
    log_entry e;
    while (system_log.take(e)) {
        ui->SystemLog_TxtEdt->setTextColor(log_colour(e.level));
        ui->SystemLog_TxtEdt->insertPlainText(log_line(e));
        ui->SystemLog_TxtEdt->ensureCursorVisible();
    }
}

void MainWindow::enable_connection_controls(bool flag)
{
    ui->Connection_UsbSel_RdBtn->setEnabled(flag);
    ui->Connection_ComSel_RdBtn->setEnabled(flag);
    ui->Connection_EthSel_RdBtn->setEnabled(flag);
    ui->Connection_SettingsField_StkWdg->setEnabled(flag);
    // Nothing is listed for Ethernet.
    const bool listing = flag && !ui->Connection_EthSel_RdBtn->isChecked();
    ui->Connection_Refresh_Btn->setEnabled(listing);
    ui->Connection_DeviceList_CmbBx->setEnabled(listing);
}

void MainWindow::replace_transport(uint32_t link_type)
{
    delete link.transport;
    switch (link_type) {
    case LINK_COM: link.transport = new link_com; break;
    case LINK_ETH: link.transport = new link_eth; break;
    default: link.transport = new link_usb; break;
    }
}

void MainWindow::on_Connection_UsbSel_RdBtn_clicked()
{
    if (link.transport->link_type != LINK_USB)
        replace_transport(LINK_USB);
    ui->Connection_SettingsField_StkWdg->setCurrentIndex(0);
    on_Connection_Refresh_Btn_clicked();
}

void MainWindow::on_Connection_ComSel_RdBtn_clicked()
{
    ui->Connection_SettingsField_StkWdg->setCurrentIndex(1);
    if (link.transport->link_type != LINK_COM)
        replace_transport(LINK_COM);
    on_Connection_Refresh_Btn_clicked();
}

void MainWindow::on_Connection_EthSel_RdBtn_clicked()
{
    if (link.transport->link_type != LINK_ETH)
        replace_transport(LINK_ETH);
    ui->Connection_SettingsField_StkWdg->setCurrentIndex(2);
    ui->Connection_DeviceList_CmbBx->clear();
}

void MainWindow::on_Connection_Refresh_Btn_clicked()
{
    const QStringList devices = link.transport->list_devices();
    ui->Connection_DeviceList_CmbBx->clear();
    if (devices.isEmpty())
        ui->Connection_DeviceList_CmbBx->addItem(QStringLiteral("Устройства не найдены"));
    else
        ui->Connection_DeviceList_CmbBx->addItems(devices);
    ui->Connection_DeviceList_CmbBx->setCurrentIndex(0);
}

void MainWindow::on_Connection_Dis_Connect_Btn_clicked()
{
    if (link.connection_state == CONNECTION_DISCONNECTED) {
        connect_device();
        return;
    }
    system_log.append(QStringLiteral("Отключение..."), LOG_QUEUED);
    link.disconnect_request = 1;
}

void MainWindow::connect_device()
{
    if (ui->Connection_ComSel_RdBtn->isChecked()) {
        serial_settings_record r;
        r.address = uint8_t(ui->Connection_ComAddress_SpnBx->value());
        r.baud_rate = uint32_t(ui->Connection_Baudrate_SpnBx->value());
        r.parity = uint8_t(ui->Connection_Parity_CmbBx->currentIndex());
        r.stop_bits = uint8_t(ui->Connection_StopBits_CmbBx->currentIndex());
        link.transport->configure(&r, sizeof(r));
    } else if (ui->Connection_EthSel_RdBtn->isChecked()) {
        ethernet_settings_record r;
        r.ip[0] = uint8_t(ui->Connection_Settings_EthIP0_SpnBx->value());
        r.ip[1] = uint8_t(ui->Connection_Settings_EthIP1_SpnBx->value());
        r.ip[2] = uint8_t(ui->Connection_Settings_EthIP2_SpnBx->value());
        r.ip[3] = uint8_t(ui->Connection_Settings_EthIP3_SpnBx->value());
        r.port = uint16_t(ui->Connection_Settings_EthPort_SpnBx->value());
        r.protocol = uint32_t(ui->Connection_Settings_EthPrototcolType_CmbBx->currentIndex());
        r.address = uint8_t(ui->Connection_Settings_EthModbasAddr_SpnBx->value());
        link.transport->configure(&r, sizeof(r));
    }

    // An empty list gives 255, which no transport opens.
    const uint8_t number = uint8_t(ui->Connection_DeviceList_CmbBx->currentIndex());

    switch (link.transport->link_type) {
    case LINK_COM:
        system_log.append(QStringLiteral("Подключение через rs-485..."), LOG_QUEUED);
        break;
    case LINK_ETH:
        system_log.append(QStringLiteral("Подключение через ethernet..."), LOG_QUEUED);
        break;
    default:
        system_log.append(QStringLiteral("Подключение через usb..."), LOG_QUEUED);
        break;
    }

    if (!link.transport->open(number)) {
        system_log.append(QStringLiteral("Попытка соединения не удалась"), LOG_FAILURE);
        return;
    }

    system_log.append(QStringLiteral("Соединение установлено"), LOG_SUCCESS);
    link.connection_state = CONNECTION_NONE;
    link.disconnect_request = 0;
    link.reset_tx();
    // Nothing asked on an earlier connection is answered on this one.
    link.clock.restart();
    link.clock.connected();
    link.skip_receive = 1;
    link.packets_total = 0;
    link.packets_failed = 0;
    link.max_error_series = 0;
    link.error_series = 0;

    device.clear_modules();
    auto* discovery = new Cdevice_invetigator(&link, ui->CtrlSwitch_TabBx, device.user_data);
    device.insert_module(discovery);
    discovery->start();
}

void MainWindow::on_ReqInterval_SpnBx_valueChanged(int value)
{
    if (link.timer)
        link.timer->setInterval(value);
}

void MainWindow::on_CtrlSwitch_TabBx_currentChanged(int)
{
    // A module page sits in its scroll area.
    auto* page = dynamic_cast<CKTQ_module_interface*>(
        page_area::page_in(ui->CtrlSwitch_TabBx->currentWidget()));
    if (!page)
        return;
    const uint8_t index = page->get_index();
    if (index < device.modules.size())
        device.current_module = index;
}
