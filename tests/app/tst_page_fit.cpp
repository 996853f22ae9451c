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
#include <QImage>
#include <QLabel>
#include <QLCDNumber>
#include <QLayout>
#include <QLineEdit>
#include <QMetaEnum>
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

#include <cmath>
#include <limits>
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

// The narrowest digit an operator reads at a glance.
constexpr int kLeastDigitWidth = 8;
// Solid digits paint at least this share of their segments in the text
// colour (filled ones of a 40-pixel LCD over a third, flat ones most); pale
// outlines paint none.
constexpr double kLeastSolidShare = 0.3;

// Why a row of the selector would be cut when chosen, or empty. The label is
// drawn a pixel in from each side of the edit field and clipped there.
QString row_misfit(const QComboBox* c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QFontMetrics fm = c->fontMetrics();
    int longest = -1, need = 0;
    for (int i = 0; i < c->count(); ++i) {
        int width = fm.size(Qt::TextSingleLine, c->itemText(i)).width();
        if (!c->itemIcon(i).isNull())
            width += c->iconSize().width() + 4;
        if (width > need)
            need = width, longest = i;
    }
    const int room = field.width() - 2;
    if (longest < 0 || need <= room)
        return QString();
    return QStringLiteral("row %1 needs %2 px, has %3 (widget %4): \"%5\"")
        .arg(longest).arg(need).arg(room).arg(size_text(c->size()), shown(c->itemText(longest)));
}

// What a copy of lcd draws blank and with text (placed at its right end).
struct lcd_drawing
{
    QImage blank;
    QImage shown;
    QRgb text_colour;
};

lcd_drawing draw_copy(const QLCDNumber* lcd, const QString& text)
{
    QLCDNumber copy(lcd->digitCount());
    copy.setAttribute(Qt::WA_DontShowOnScreen);
    copy.setFrameStyle(lcd->frameStyle());
    copy.setLineWidth(lcd->lineWidth());
    copy.setSegmentStyle(lcd->segmentStyle());
    copy.setSmallDecimalPoint(lcd->smallDecimalPoint());
    copy.resize(lcd->size());
    copy.display(QString());
    lcd_drawing d;
    d.blank = copy.grab().toImage();
    copy.display(text);
    d.shown = copy.grab().toImage();
    d.text_colour = copy.palette().color(QPalette::WindowText).rgb();
    return d;
}

// The columns, in lcd's coordinates, that a copy of it paints for text,
// empty when none.
QPair<int, int> painted_columns(const QLCDNumber* lcd, const QString& text)
{
    const lcd_drawing d = draw_copy(lcd, text);
    int left = d.shown.width(), right = -1;
    for (int y = 0; y < d.shown.height(); ++y)
        for (int x = 0; x < d.shown.width(); ++x)
            if (d.shown.pixel(x, y) != d.blank.pixel(x, y))
                left = qMin(left, x), right = qMax(right, x);
    return {left, right};
}

// Of what a copy of lcd paints for text, the share in its text colour: 0
// when the segments show only their light and dark edges (outlines, or
// filled segments too thin to hold any fill).
double solid_share(const QLCDNumber* lcd, const QString& text)
{
    const lcd_drawing d = draw_copy(lcd, text);
    int painted = 0, solid = 0;
    for (int y = 0; y < d.shown.height(); ++y)
        for (int x = 0; x < d.shown.width(); ++x)
            if (d.shown.pixel(x, y) != d.blank.pixel(x, y)) {
                ++painted;
                solid += d.shown.pixel(x, y) == d.text_colour ? 1 : 0;
            }
    return painted ? double(solid) / painted : 0.0;
}

// The text an LCD draws for what it holds (a text shown through
// display(QString) is known only as its value).
QString held_text(const QLCDNumber* lcd)
{
    switch (lcd->mode()) {
    case QLCDNumber::Hex: return QString::number(uint(lcd->intValue()), 16);
    case QLCDNumber::Oct: return QString::number(uint(lcd->intValue()), 8);
    case QLCDNumber::Bin: return QString::number(uint(lcd->intValue()), 2);
    case QLCDNumber::Dec: break;
    }
    const double v = lcd->value();
    if (std::floor(v) == v && qAbs(v) < 1e21)
        return QString::number(v, 'f', 0);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Why an LCD cannot be read, or empty: digits too narrow, too few of them
// for what it holds, or those of the value past seen_right (in the LCD's
// coordinates), where the page area stops showing it.
QString lcd_misfit(const QLCDNumber* lcd, int seen_right = std::numeric_limits<int>::max())
{
    QStringList out;
    const QPair<int, int> eight = painted_columns(lcd, QStringLiteral("8"));
    const int width = eight.second - eight.first + 1;
    if (width < kLeastDigitWidth)
        out << QStringLiteral("digits %1 px wide, %2 of them in %3").arg(width).arg(lcd->digitCount()).arg(size_text(lcd->size()));
    const QString text = held_text(lcd);
    int digits = text.size();
    if (lcd->smallDecimalPoint())
        digits -= text.count(QLatin1Char('.'));
    if (digits > lcd->digitCount())
        out << QStringLiteral("\"%1\" needs %2 digits, has %3").arg(text).arg(digits).arg(lcd->digitCount());
    const QPair<int, int> value = painted_columns(lcd, QString(qBound(1, digits, lcd->digitCount()), QLatin1Char('8')));
    if (value.second > seen_right)
        out << QStringLiteral("the value's digits end at x %1 of the LCD, the page area shows it up to %2").arg(value.second).arg(seen_right);
    return out.join(QStringLiteral("; "));
}

// Why the digits of an LCD are pale outlines rather than solid, or empty.
QString lcd_outlines(const QLCDNumber* lcd)
{
    const double solid = solid_share(lcd, QStringLiteral("8"));
    if (solid >= kLeastSolidShare)
        return QString();
    return QStringLiteral("digits drawn as outlines: %1% of the segments in the text colour (%2 segments, %3 digits in %4)")
        .arg(qRound(solid * 100))
        .arg(QString::fromLatin1(QMetaEnum::fromType<QLCDNumber::SegmentStyle>().valueToKey(lcd->segmentStyle())))
        .arg(lcd->digitCount())
        .arg(size_text(lcd->size()));
}

// Every selector whose longest row is cut, every LCD too small to read, too
// short for what it holds or drawing pale outlines, and either of them running past the right
// edge of the page area: the page opens scrolled to its left.
QStringList check_selectors_and_displays(const page_tour::stop& s)
{
    QStringList out;
    const QString where = QStringLiteral("%1 [%2]").arg(s.module_name, s.state);
    auto* area = qobject_cast<QAbstractScrollArea*>(page_area::tab_of(s.page));
    const int seen_width = area ? area->viewport()->width() : s.page->width();
    for (QWidget* w : s.page->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || hidden_by_form(w) || inside_composite(w, s.page))
            continue;
        // The last column the page area shows, in w's coordinates.
        const int seen_right = seen_width - 1 - w->mapTo(s.page, QPoint(0, 0)).x();
        QStringList misfits;
        if (auto* c = qobject_cast<const QComboBox*>(w)) {
            misfits << row_misfit(c);
            if (c->width() - 1 > seen_right)
                misfits << QStringLiteral("ends at x %1 of the page, the page area shows %2 px without scrolling sideways")
                               .arg(w->mapTo(s.page, QPoint(w->width(), 0)).x()).arg(seen_width);
        } else if (auto* l = qobject_cast<const QLCDNumber*>(w)) {
            misfits << lcd_misfit(l, seen_right) << lcd_outlines(l);
        } else {
            continue;
        }
        for (const QString& m : misfits)
            if (!m.isEmpty())
                out << QStringLiteral("%1: %2: %3").arg(where, describe(w), m);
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
    void selectors_and_displays_read_data();
    void selectors_and_displays_read();
    void math_result_reads_data();
    void math_result_reads();
    void radio_pages_show_every_control();
    void spreading_machine_status_fits();
    void cleanupTestCase();

private:
    std::unique_ptr<module_rig> r;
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
    r = std::make_unique<module_rig>();
    r->strict_answers = true;
    build_full_device(r->sim);
    QVERIFY(r->discover());
    page_tour::show_like_main_window(*r, tab_area);
    QVERIFY(QTest::qWaitForWindowExposed(&r->tabs));
}

void tst_page_fit::program_font()
{
    // The pages are measured in the font the operator sees.
    const QFontInfo info(QApplication::font());
    QCOMPARE(QApplication::font().pointSize(), 8);
    QCOMPARE(info.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(r->tabs.font(), QApplication::font());
}

void tst_page_fit::every_page_fits_data()
{
    QTest::addColumn<int>("tab");
    int pages = 0;
    for (auto* m : r->device.modules)
        pages += dynamic_cast<QWidget*>(m) ? 1 : 0;
    QCOMPARE(r->tabs.count(), pages);
    for (int i = 0; i < r->tabs.count(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(r->tabs.tabText(i)))) << i;
}

void tst_page_fit::every_page_fits()
{
    QFETCH(int, tab);
    QStringList problems;
    int stops = 0;
    page_tour::visit(*r, tab, [&](const page_tour::stop& s) {
        ++stops;
        problems << check_page(s);
    });
    QVERIFY(stops > 0);
    problems.removeDuplicates();
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 cut or out of reach, listed above").arg(problems.size())));
}

void tst_page_fit::selectors_and_displays_read_data()
{
    every_page_fits_data();
}

void tst_page_fit::selectors_and_displays_read()
{
    QFETCH(int, tab);
    QStringList problems;
    page_tour::visit(*r, tab, [&](const page_tour::stop& s) { problems << check_selectors_and_displays(s); });
    problems.removeDuplicates();
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 selectors or displays cut, listed above").arg(problems.size())));
}

void tst_page_fit::math_result_reads_data()
{
    QTest::addColumn<qint64>("value");
    QTest::newRow("short") << qint64(12345);
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
}

void tst_page_fit::math_result_reads()
{
    // The page's main output at its shortest and longest.
    QFETCH(qint64, value);
    int tab = -1;
    for (int i = 0; i < r->tabs.count(); ++i)
        if (page_area::page_in(r->tabs.widget(i))->objectName() == QLatin1String("module_math_wnd"))
            tab = i;
    QVERIFY(tab >= 0);
    QWidget* page = page_area::page_in(r->tabs.widget(tab));
    auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page);
    auto* lcd = page->findChild<QLCDNumber*>(QStringLiteral("Mat_ResultCoordinate_LcdNbr"));
    QVERIFY(m && lcd);
    r->tabs.setCurrentIndex(tab);
    SimModule& dev = r->sim.modules[m->get_index()];
    const QByteArray before = dev.blobs.value(QStringLiteral("results"));
    QByteArray result(10, '\0');
    qToLittleEndian<qint64>(value, result.data());
    dev.blobs[QStringLiteral("results")] = result;
    for (int t = 0; t < 30 && lcd->value() != double(value); ++t)
        r->tick();
    dev.blobs[QStringLiteral("results")] = before;
    QCOMPARE(lcd->value(), double(value));
    page_tour::settle();
    const QString misfit = lcd_misfit(lcd);
    QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
}

void tst_page_fit::radio_pages_show_every_control()
{
    // The page shown after connecting: both submodule pages whole, the sync
    // page's tables and its counter reset, the link page's lower commands.
    int radio = -1;
    for (int i = 0; i < r->tabs.count(); ++i)
        if (page_area::page_in(r->tabs.widget(i))->objectName() == QLatin1String("module_radio_wnd"))
            radio = i;
    QVERIFY(radio >= 0);
    // "submodule window/widget" of what could be seen whole.
    QStringList seen;
    page_tour::visit(*r, radio, [&](const page_tour::stop& s) {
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
    for (int i = 0; i < r->tabs.count(); ++i)
        if (page_area::page_in(r->tabs.widget(i))->objectName() == QLatin1String("module_zelmarin_wnd"))
            tab = i;
    QVERIFY(tab >= 0);
    QWidget* page = page_area::page_in(r->tabs.widget(tab));
    auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page);
    auto* label = page->findChild<QLabel*>(QStringLiteral("Status_TxtLb"));
    QVERIFY(m && label);
    r->tabs.setCurrentIndex(tab);
    SimModule& dev = r->sim.modules[m->get_index()];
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
            r->tick();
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
    r.reset();
}

QTEST_MAIN(tst_page_fit)
#include "tst_page_fit.moc"
