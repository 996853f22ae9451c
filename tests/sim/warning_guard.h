#pragma once
#include <QRegularExpression>
#include <QString>

// An unexpected Qt warning fails the running test: a slot that
// connectSlotsByName could not match shows up only as a warning.
// Call install_warning_guard() in initTestCase(); expect_warning() for a
// warning a test provokes on purpose.
void install_warning_guard();
void expect_warning(const QRegularExpression& pattern);
