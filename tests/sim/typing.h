#pragma once
#include <QString>
#include <QtTest>

// Types text into the focused editor key by key, as the operator does;
// unlike QTest::keyClicks it takes letters outside ASCII (Cyrillic names).
inline void type_text(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, c.toLatin1());
            continue;
        }
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// As type_text, one key press a character: a character outside the Basic
// Multilingual Plane (an emoji) comes as one press with both its halves, as
// a keyboard or an input method sends it.
inline void type_characters(QWidget* w, const QString& text)
{
    for (const uint c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, one, Qt::NoModifier);
    }
}
