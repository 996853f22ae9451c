#pragma once
// Rows of a settings block checked byte by byte: the device holds a block
// written out as literal bytes, the page shows the field at its offset, the
// operator edits it and the write carries the new bytes there and nothing
// else changed. The offsets are the device's, never the module's constants,
// so a constant that moves cannot take the test with it.
#include "module_rig.h"
#include "operator_edit.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// The columns every layout row has.
inline void layout_columns()
{
    QTest::addColumn<QByteArray>("block");    // what the device holds
    QTest::addColumn<int>("offset");          // of the field
    QTest::addColumn<QString>("editor");
    QTest::addColumn<qlonglong>("shown");     // spin box value, combo row, check box 0/1
    QTest::addColumn<QString>("edit");        // typed text, or "Up", "Down", "Space"
    QTest::addColumn<QByteArray>("written");  // the field's bytes after the edit
}

// The page's window shown and active, so the editors take the focus.
inline bool make_active(module_rig& r)
{
    r.tabs.show();
    r.tabs.activateWindow();
    return QTest::qWaitForWindowActive(&r.tabs);
}

// The operator's edit in the focused editor: a spin box's text typed over
// what it shows and confirmed, an arrow key on a combo box, the space bar on
// a check box. False when the editor did not take the focus.
inline bool operate(QWidget* editor, const QString& edit)
{
    editor->setFocus(Qt::TabFocusReason);
    if (!editor->hasFocus())
        return false;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) {
        spin->selectAll();
        QTest::keyClicks(spin, edit);
        QTest::keyClick(spin, Qt::Key_Return);
    } else if (edit == QLatin1String("Up")) {
        QTest::keyClick(editor, Qt::Key_Up);
    } else if (edit == QLatin1String("Down")) {
        QTest::keyClick(editor, Qt::Key_Down);
    } else if (edit == QLatin1String("Space")) {
        QTest::keyClick(editor, Qt::Key_Space);
    } else {
        qFatal("no such edit: %s", qPrintable(edit));
    }
    return true;
}

inline void press(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}
