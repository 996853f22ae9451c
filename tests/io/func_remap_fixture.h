#pragma once
// The function-remap page as module 1 of the shared rig (module 0's slot
// left empty), and a stand-in for a module with function names.
#include "io_page_fixture.h"
#include "framework/CKTQ_module_base.h"
#include "requests/module_requests.h"
#include "modules/io/module_func_remap_wnd.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

constexpr uint8_t remap_index = 1;

inline record_descriptor reply_of(uint8_t code, const QByteArray& data)
{
    return make_record(code, data.constData(), data.size());
}

// A module with name tables of its own.
class named_module : public __ktq_module::CKTQ_module_base
{
public:
    named_module(uint8_t index, QString input_name, QString output_name)
        : CKTQ_module_base(QStringLiteral("Стенд"), 0x0106, nullptr, index, nullptr),
          in(std::move(input_name)), out(std::move(output_name))
    {
    }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
    const QString& get_input_function_name(uint8_t i) override { return i == 3 ? in : unknown_name(); }
    const QString& get_output_function_name(uint8_t i) override { return i == 9 ? out : unknown_name(); }

private:
    QString in, out;
};

struct func_remap_fixture : io_page_fixture<module_func_remap_wnd>
{
    // counts: inputs, outputs, bypasses as the device reports them.
    explicit func_remap_fixture(const QByteArray& counts = QByteArray("\x02\x02\x01", 3), int max_packet = 249,
                                bool page = true)
        : io_page_fixture(remap_index, max_packet, [](const module_func_remap_wnd& w) { return w.tables_loaded(); }, 400)
    {
        __ktq_m_func_remap::CKTQ_func_remap::fetch_counter = 0;
        r.sim.add_system_module();
        r.sim.add_module(0x0A05);
        r.sim.modules[remap_index].blobs[QStringLiteral("counts")] = counts;
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_func_remap_wnd(nullptr, 0x0A05, &r.link, remap_index, r.device.user_data));
        if (page) {
            r.show(remap_index);
            r.tabs.show();
        }
    }

    int tables_size() const
    {
        const QByteArray c = r.sim.modules[remap_index].blobs.value(QStringLiteral("counts"));
        return 4 * uint8_t(c[0]) + 3 * uint8_t(c[1]) + 6 * uint8_t(c[2]);
    }
    // The device's tables: a pattern, so every byte is told apart.
    void set_tables(int seed = 7) { dev().settings = pattern(tables_size(), seed); }


    QByteArray tables() const
    {
        QByteArray b;
        for (const auto& rec : w->input_records)
            b.append(reinterpret_cast<const char*>(&rec), sizeof rec);
        for (const auto& rec : w->output_records)
            b.append(reinterpret_cast<const char*>(&rec), sizeof rec);
        for (const auto& rec : w->bypass_records)
            b.append(reinterpret_cast<const char*>(&rec), sizeof rec);
        return b;
    }

    // The operator picks a row with the keyboard.
    void pick(const char* name, int row)
    {
        QComboBox* box = child(name);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), row);
    }
};
