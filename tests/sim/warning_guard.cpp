/*
 * Turns Qt warnings and critical messages into test failures. Messages matching a pattern from
 * expect_warning are swallowed, platform noise is passed on, and the rest fail the running test.
 */
#include "warning_guard.h"

#include <QList>
#include <QtTest>

namespace {
QtMessageHandler previous = nullptr;
QList<QRegularExpression> expected;

// Platform noise of the offscreen plugin, not our code.
bool platform_noise(const QString& msg)
{
    return msg.contains(QLatin1String("propagateSizeHints"))
        || msg.contains(QLatin1String("QStandardPaths"))
        || msg.contains(QLatin1String("fontconfig"), Qt::CaseInsensitive);
}

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        for (int i = 0; i < expected.size(); ++i) {
            // Each pattern covers one message: it is used up here, so a second copy fails.
            if (expected[i].match(msg).hasMatch()) {
                expected.removeAt(i);
                return;
            }
        }
        if (!platform_noise(msg)) {
            if (previous)
                previous(type, ctx, msg);
            QTest::qFail(qPrintable(QStringLiteral("unexpected Qt warning: ") + msg), __FILE__, __LINE__);
            return;
        }
    }
    if (previous)
        previous(type, ctx, msg);
}
} // namespace

void install_warning_guard()
{
    // A second install would store handler as its own previous, and it would call itself without
    // end.
    if (!previous)
        previous = qInstallMessageHandler(handler);
}

void expect_warning(const QRegularExpression& pattern)
{
    expected.append(pattern);
}
