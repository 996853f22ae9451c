// Every page and sub-page of a device with one module of every kind, in the
// main window's page area at the program's default size and font: every text
// fits its widget and every enabled control can be scrolled to.
#include "app/MainWindow.h"
#include "modules/panels/CKTQ_zelmarin.h"
#include "full_device.h"
#include "module_rig.h"
#include "page_tour.h"
#include "warning_guard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

QString describe(const QWidget* w)
{
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(no name)") : w->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

QString size_text(const QSize& s)
{
    return QStringLiteral("%1×%2").arg(s.width()).arg(s.height());
}

// A widget the form hides by giving it no room at all.
bool hidden_by_form(const QWidget* w)
{
    return w->maximumWidth() == 0 || w->maximumHeight() == 0;
}

// What an operator works with.
bool is_control(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractScrollArea*>(w);
}

// Part of another widget (a spin box's editor, a table's scroll bars and
// headers): that widget is checked instead.
bool inside_composite(const QWidget* w, const QWidget* page)
{
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (is_control(p) || hidden_by_form(p))
            return true;
    return false;
}

// A text as one line of a report.
QString shown(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text.size() > 90 ? text.left(90) + QStringLiteral("…") : text;
}

QString plain(QString text)
{
    // A single "&" marks a mnemonic and is not drawn.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Why the widget's text does not fit, or empty.
QString text_misfit(const QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    QString text;
    QSize need, room;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
            return QString();
        text = l->text();
        QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        int indent = l->indent();
        if (indent < 0 && l->frameWidth() > 0)
            indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
        if (indent > 0) {
            const Qt::Alignment a = l->alignment();
            if (a & Qt::AlignLeft)
                cr.setLeft(cr.left() + indent);
            if (a & Qt::AlignRight)
                cr.setRight(cr.right() - indent);
            if (a & Qt::AlignTop)
                cr.setTop(cr.top() + indent);
            if (a & Qt::AlignBottom)
                cr.setBottom(cr.bottom() - indent);
        }
        room = cr.size();
        if (l->wordWrap())
            need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | Qt::TextExpandTabs, text).size();
        else
            need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text).size();
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return QString();
        text = b->text();
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            element = QStyle::SE_RadioButtonContents;
        QRect cr;
        if (auto* p = qobject_cast<const QPushButton*>(b)) {
            if (p->isFlat())
                opt.features |= QStyleOptionButton::Flat;
            if (p->autoDefault())
                opt.features |= QStyleOptionButton::AutoDefaultButton;
            if (p->isDefault())
                opt.features |= QStyleOptionButton::DefaultButton;
            cr = b->style()->subElementRect(element, &opt, b);
        } else if (qobject_cast<const QToolButton*>(b)) {
            cr = b->contentsRect();
        } else {
            cr = b->style()->subElementRect(element, &opt, b);
        }
        room = cr.size();
        need = fm.size(0, plain(text));
        if (!b->icon().isNull())
            need.rwidth() += b->iconSize().width() + 4;
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
        if (c->currentText().isEmpty())
            return QString();
        text = c->currentText();
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.currentText = text;
        room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).size();
        need = fm.size(Qt::TextSingleLine, text);
    } else {
        return QString();
    }
    if (need.width() <= room.width() && need.height() <= room.height())
        return QString();
    return QStringLiteral("text needs %2, has %3 (widget %4): \"%1\"")
        .arg(shown(text), size_text(need), size_text(room), size_text(w->size()));
}

// A layout squeezed below its minimum, column headers a table's sections
// cut, a group box title wider than its box.
QStringList frame_misfits(const QWidget* w)
{
    QStringList out;
    if (QLayout* l = w->layout()) {
        const QSize need = l->totalMinimumSize();
        if (need.width() > w->width() || need.height() > w->height())
            out << QStringLiteral("its layout needs %1, has %2").arg(size_text(need), size_text(w->size()));
    }
    if (auto* t = qobject_cast<const QTableView*>(w)) {
        const QHeaderView* h = t->horizontalHeader();
        if (!h->isVisible() || !t->model())
            return out;
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            // The section's own font; bold while its column holds the selection.
            const QVariant own = t->model()->headerData(i, Qt::Horizontal, Qt::FontRole);
            QFont font = own.isValid() ? own.value<QFont>() : h->font();
            if (h->highlightSections())
                font.setBold(true);
            const QFontMetrics fm(font);
            const QString text = t->model()->headerData(i, Qt::Horizontal).toString();
            const int need = fm.size(0, text).width() + margin;
            if (need > h->sectionSize(i))
                out << QStringLiteral("column %1 header \"%2\" needs %3, has %4")
                           .arg(i).arg(shown(text)).arg(need).arg(h->sectionSize(i));
        }
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty())
            return out;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        opt.textAlignment = g->alignment();
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        if (!g->rect().contains(label))
            out << QStringLiteral("title \"%1\" needs %2, has %3")
                       .arg(shown(g->title()), size_text(QSize(label.right() + 1, label.bottom() + 1)),
                            size_text(g->size()));
    }
    return out;
}

// The part of w that is not cut off by w itself or a widget it lies in, up
// to the page, in w's coordinates.
QRect unclipped(const QWidget* w, const QWidget* page)
{
    QRect r = w->rect();
    QPoint offset;   // w's origin in the current parent's coordinates
    const QWidget* c = w;
    while (c != page && c->parentWidget()) {
        offset += c->pos();
        const QWidget* p = c->parentWidget();
        r &= QRect(-offset, p->size());
        c = p;
    }
    return r;
}

QStringList check_page(const page_tour::stop& s)
{
    QStringList out;
    const QString where = QStringLiteral("%1 [%2]").arg(s.module_name, s.state);
    for (QWidget* w : s.page->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || hidden_by_form(w) || inside_composite(w, s.page))
            continue;
        QStringList misfits = frame_misfits(w);
        const QString misfit = text_misfit(w);
        if (!misfit.isEmpty())
            misfits.prepend(misfit);
        for (const QString& m : misfits)
            out << QStringLiteral("%1: %2: %3").arg(where, describe(w), m);
        if (is_control(w) && w->isEnabled()) {
            const QRect seen = unclipped(w, s.page);
            if (w->rect().isEmpty() || seen != w->rect())
                out << QStringLiteral("%1: %2: out of reach, %3 at %4 of it can be seen (widget %5)")
                           .arg(where, describe(w), size_text(seen.size()),
                                QStringLiteral("(%1,%2)").arg(seen.x()).arg(seen.y()),
                                size_text(w->size()));
        }
    }
    return out;
}

} // namespace

class tst_page_fit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void program_font();
    void every_page_fits_data();
    void every_page_fits();
    void radio_pages_show_every_control();
    void spreading_machine_status_fits();
    void cleanupTestCase();

private:
    std::unique_ptr<module_rig> rig;
    QSize tab_area;
};

void tst_page_fit::initTestCase()
{
    install_warning_guard();
    {
        MainWindow w;
        w.get_link()->timer->stop();
        w.show();
        QCOMPARE(w.size(), QSize(785, 250));
    }
    tab_area = page_tour::default_page_area();
    QVERIFY(tab_area.width() > 700 && tab_area.height() > 100);
    rig = std::make_unique<module_rig>();
    rig->strict_answers = true;
    build_full_device(rig->sim);
    QVERIFY(rig->discover());
    page_tour::show_like_main_window(*rig, tab_area);
    QVERIFY(QTest::qWaitForWindowExposed(&rig->tabs));
}

void tst_page_fit::program_font()
{
    // The pages are measured in the font the operator sees.
    const QFontInfo info(QApplication::font());
    QCOMPARE(QApplication::font().pointSize(), 8);
    QCOMPARE(info.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(rig->tabs.font(), QApplication::font());
}

void tst_page_fit::every_page_fits_data()
{
    QTest::addColumn<int>("tab");
    int pages = 0;
    for (auto* m : rig->device.modules)
        pages += dynamic_cast<QWidget*>(m) ? 1 : 0;
    QCOMPARE(rig->tabs.count(), pages);
    for (int i = 0; i < rig->tabs.count(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(rig->tabs.tabText(i)))) << i;
}

void tst_page_fit::every_page_fits()
{
    QFETCH(int, tab);
    QStringList problems;
    int stops = 0;
    page_tour::visit(*rig, tab, [&](const page_tour::stop& s) {
        ++stops;
        problems << check_page(s);
    });
    QVERIFY(stops > 0);
    problems.removeDuplicates();
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 cut or out of reach, listed above").arg(problems.size())));
}

void tst_page_fit::radio_pages_show_every_control()
{
    // The page shown after connecting: both submodule pages whole, the sync
    // page's tables and its counter reset, the link page's lower commands.
    int radio = -1;
    for (int i = 0; i < rig->tabs.count(); ++i)
        if (page_area::page_in(rig->tabs.widget(i))->objectName() == QLatin1String("module_radio_wnd"))
            radio = i;
    QVERIFY(radio >= 0);
    // "submodule window/widget" of what could be seen whole.
    QStringList seen;
    page_tour::visit(*rig, radio, [&](const page_tour::stop& s) {
        for (QWidget* w : s.page->findChildren<QWidget*>()) {
            QWidget* sub = page_tour::submodule_page_of(w, s.page);
            if (!sub || !is_control(w) || !w->isVisible() || w->width() < 20 || w->height() < 15
                || unclipped(w, s.page) != w->rect())
                continue;
            seen << QStringLiteral("%1/%2").arg(QString::fromLatin1(sub->metaObject()->className()),
                                                w->objectName());
        }
    });
    seen.removeDuplicates();
    for (const char* name : {"submodule_radio_sync_wnd/Status_Tbl", "submodule_radio_sync_wnd/ErrorCntrsClear_Btn",
                             "submodule_radio_sync_wnd/OptionFieldSelect_Btn",
                             "submodule_radio_vke_link_wnd/ExecTaskSet_Btn",
                             "submodule_radio_vke_link_wnd/ExecOffsetSet_Btn",
                             "submodule_radio_vke_link_wnd/ErrorCntrsClear_Btn"})
        QVERIFY2(seen.contains(QLatin1String(name)), qPrintable(QStringLiteral("%1 not seen; seen: %2").arg(QLatin1String(name), seen.join(QLatin1Char(' ')))));
}

void tst_page_fit::spreading_machine_status_fits()
{
    // The status lines at their longest: every flag, large gaps, each state
    // and each positioner text in turn.
    int tab = -1;
    for (int i = 0; i < rig->tabs.count(); ++i)
        if (page_area::page_in(rig->tabs.widget(i))->objectName() == QLatin1String("module_zelmarin_wnd"))
            tab = i;
    QVERIFY(tab >= 0);
    QWidget* page = page_area::page_in(rig->tabs.widget(tab));
    auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page);
    auto* label = page->findChild<QLabel*>(QStringLiteral("Status_TxtLb"));
    QVERIFY(m && label);
    rig->tabs.setCurrentIndex(tab);
    SimModule& dev = rig->sim.modules[m->get_index()];
    QVector<QPair<int, int>> cases;   // state, positioner text
    for (int state = 0; state < 8; ++state)
        cases.append({state, 7});
    for (int text = 0; text < 13; ++text)
        cases.append({5, text});
    QStringList problems;
    for (const auto& c : cases) {
        QByteArray status(24, '\0');
        status[0] = char(c.first << 3);
        status[1] = char(0xFF);
        status[2] = status[3] = char(c.second);
        qToLittleEndian<qint64>(-999999999, status.data() + 4);
        qToLittleEndian<qint64>(999999999, status.data() + 14);
        dev.blobs[QStringLiteral("status")] = status;
        const QString expected = __ktq_m_custom_dav857_zelmarin::CKTQ_zelmarin::status_text(
            reinterpret_cast<const uint8_t*>(status.constData()));
        for (int t = 0; t < 20 && label->text() != expected; ++t)
            rig->tick();
        QCOMPARE(label->text(), expected);
        page_tour::settle();
        const QString misfit = text_misfit(label);
        if (!misfit.isEmpty())
            problems << QStringLiteral("state %1, positioner %2: %3").arg(c.first).arg(c.second).arg(misfit);
    }
    dev.blobs.remove(QStringLiteral("status"));
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 status texts cut, listed above").arg(problems.size())));
}

void tst_page_fit::cleanupTestCase()
{
    rig.reset();
}

QTEST_MAIN(tst_page_fit)
#include "tst_page_fit.moc"
