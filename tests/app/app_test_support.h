#pragma once
// Stand-ins for a transport and for modules, so the main window's tick can be
// driven by a test without a device.
#include "app/MainWindow.h"
#include "framework/CKTQ_module_base.h"
#include "framework/system_log.h"
#include "link/link_base.h"
#include "SimDevice.h"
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

// A transport whose answers the test queues (or a SimDevice gives).
class StubLink : public link_base
{
public:
    explicit StubLink(uint32_t type = 0, int max = 249) : link_base(type), limit(max) {}
    ~StubLink() override
    {
        if (destroyed)
            *destroyed = true;
    }

    bool open(uint8_t n) override
    {
        ++open_calls;
        opened_number = n;
        if (open_ok)
            closed = 0;
        return open_ok;
    }
    bool close() override
    {
        ++close_calls;
        closed = 1;
        return true;
    }
    QStringList list_devices() override { return devices; }
    void configure(const void* record, uint8_t size) override
    {
        configured = QByteArray(static_cast<const char*>(record), size);
    }
    bool send(const uint8_t* packet, uint8_t length) override
    {
        if (closed)
            return false;
        const QByteArray p(reinterpret_cast<const char*>(packet), length);
        sent.append(p);
        if (sim)
            answers.enqueue(sim->handle_packet(p));
        return true;
    }
    uint8_t receive(uint8_t* buffer) override
    {
        ++receive_calls;
        if (closed)
            return 0;
        buffer[0] = 0;
        if (answers.isEmpty())
            return 0;
        const QByteArray a = answers.dequeue();
        std::memcpy(buffer, a.constData(), size_t(a.size()));
        return uint8_t(a.size());
    }
    int max_packet() const override { return limit; }

    int limit;
    bool open_ok = true;
    int open_calls = 0;
    int close_calls = 0;
    int receive_calls = 0;
    uint8_t opened_number = 0;
    QStringList devices;
    QByteArray configured;
    QVector<QByteArray> sent;
    QQueue<QByteArray> answers;   // an empty entry is a failed receive
    SimDevice* sim = nullptr;     // answers every send, read at the next receive
    bool* destroyed = nullptr;
};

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
            link->tx_packet.push_request(index, poll_code);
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
inline void stop_timer(MainWindow& w)
{
    w.get_link()->timer->stop();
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
