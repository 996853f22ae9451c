#pragma once
// Stand-ins for a transport and for modules, so the main window's tick can be
// driven by a test without a device.
#include "app/MainWindow.h"
#include "framework/CKTQ_module_base.h"
#include "framework/system_log.h"
#include "link/link_base.h"
#include "link/link_clock.h"
#include "SimDevice.h"
#include "StubLink.h"
#include "fake_hidapi/fake_hidapi.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QQueue>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>

// One module that records what the tick does to it.
class StubModule : public __ktq_module::CKTQ_module_base
{
public:
    StubModule(link_context* link, uint8_t index, uint8_t poll_code = 0)
        : CKTQ_module_base(QStringLiteral("Заглушка"), 0x0101, link, index, nullptr),
          poll_code(poll_code)
    {
    }
    ~StubModule() override
    {
        if (on_destroy)
            on_destroy();
    }

    void process_reply(const record_descriptor& d) override
    {
        replies.append({index, d.code, QByteArray(reinterpret_cast<const char*>(d.data), d.length)});
        markers.append(d.marker);
    }
    void poll() override
    {
        ++polls;
        if (poll_code)
            link->request(index, poll_code, nullptr, 0, 1, request_kind::read);   // a live value
    }
    void refresh_view() override { ++refreshes; }

    uint8_t poll_code;
    int polls = 0;
    int refreshes = 0;
    QVector<SimRequest> replies;
    QVector<uint8_t> markers;
    std::function<void()> on_destroy;
};

// A module that is also a page of the tab widget.
class StubPage : public QWidget, public StubModule
{
public:
    StubPage(link_context* link, uint8_t index, QTabWidget* tabs)
        : QWidget(tabs), StubModule(link, index)
    {
        tabs->addTab(this, QString());
    }
};

template <typename T>
T* widget(MainWindow& w, const char* name)
{
    T* p = w.findChild<T*>(QString::fromLatin1(name));
    if (!p)
        qFatal("no widget %s", name);
    return p;
}

inline QAbstractButton* button(MainWindow& w, const char* name)
{
    return widget<QAbstractButton>(w, name);
}

// Puts the stub in place of the window's transport (the window owns it).
inline StubLink* install(MainWindow& w, StubLink* s)
{
    delete w.get_link()->transport;
    w.get_link()->transport = s;
    return s;
}

// The window with its timer stopped: the test runs every tick.
// The test steps the window's tick itself, and its link's time is the ticks
// (10 ms each) rather than the system's clock, so waits are exact.
inline void stop_timer(MainWindow& w)
{
    w.get_link()->timer->stop();
    w.get_link()->clock.run_on(nullptr);
}

// Texts of the log view's lines, without their time.
inline QStringList log_texts(MainWindow& w)
{
    QStringList out;
    const QString all = widget<QTextEdit>(w, "SystemLog_TxtEdt")->toPlainText();
    for (const QString& line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.append(line.section(QLatin1Char('\t'), 1));
    return out;
}

inline int log_count(MainWindow& w, const QString& text)
{
    return log_texts(w).count(text);
}

// "module:code" per record, for readable comparisons.
inline QStringList codes_of(const QByteArray& packet)
{
    QStringList out;
    for (const SimRequest& r : parse_packet(packet))
        out.append(QStringLiteral("%1:%2").arg(r.module).arg(r.code));
    return out;
}
