#pragma once
// What a settings editor shows, and a value entered into it as the operator
// does: for the tables that walk a block field by field.
#include "typing.h"
#include "widgets/wide_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// A spin box's value (a double one with its decimals, a wide one whole), a combo box's row, a
// check box's 1 or 0, a line edit's text.
inline QString shown_value(const QWidget* w)
{
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w))
        return QString::number(d->value(), 'f', d->decimals());
    if (auto* s = qobject_cast<const QSpinBox*>(w))
        return QString::number(s->value());
    if (auto* s = qobject_cast<const wide_spin_box*>(w))
        return QString::number(s->value());
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return QString::number(c->currentIndex());
    if (auto* b = qobject_cast<const QCheckBox*>(w))
        return QLatin1String(b->isChecked() ? "1" : "0");
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    qFatal("no editor kind for %s", qPrintable(w->objectName()));
    return QString();
}

// Focused first. A spin box or line edit gets `value` typed over its whole
// text; a combo box is walked with the keys to row `value`; a check box gets
// one click on its box (whatever `value` says: a click toggles it).
inline void enter_value(QWidget* w, const QString& value)
{
    w->setFocus();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QTest::keyClick(c, Qt::Key_Home);
        for (int i = 0; i < value.toInt(); ++i)
            QTest::keyClick(c, Qt::Key_Down);
        return;
    }
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        // A box without text is wider than what it reacts to.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
        return;
    }
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        s->selectAll();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else
        qFatal("no editor kind for %s", qPrintable(w->objectName()));
    type_text(w, value);
}

// The block as the device sent it with `bytes` put in at `offset`; the
// length stays.
inline QByteArray with_bytes(QByteArray block, int offset, const QByteArray& bytes)
{
    if (offset < 0 || offset + bytes.size() > block.size())
        qFatal("bytes at %d past a block of %d", offset, int(block.size()));
    return block.replace(offset, bytes.size(), bytes);
}

// A button as the operator presses it; one the form keeps out of sight (a
// page of a stack not shown) is clicked.
inline void press_button(QPushButton* button)
{
    if (button->isVisible() && !button->size().isEmpty())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        button->click();
}
