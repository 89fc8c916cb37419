// The real program started as a user starts it, on a private X server (run_under_xvfb.sh), with a
// data folder that holds something odd where a configuration file belongs. It must say so in
// message 105 and end, never hang before its first window with the single-instance name held.
#include "app/single_instance.h"
#include "support/scratch_home.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

// What xdotool prints for arguments, without the final line end; empty when it fails.
QString Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// The first visible window of the process, once it has one; empty when none came in 20 s.
QString WaitForWindowOf(const QProcess& program)
{
    QString window;
    const bool ended = QTest::qWaitFor(
        [&] {
            window = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(program.processId())})
                         .section(u'\n', 0, 0);
            return !window.isEmpty() || program.state() == QProcess::NotRunning;
        },
        20000);
    return ended ? window : QString();
}

} // namespace

class StartUpFaultTest : public QObject {
    Q_OBJECT

private slots:
    // Before the configuration files were opened without blocking, a FIFO at keys.conf or
    // dest.conf stopped the start in open(): no window, no message, and the single-instance name
    // held, so every later start ended silently.
    void AFifoAtAConfigurationFileShowsMessage105AndEnds_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("keys.conf") << QStringLiteral("keys.conf");
        QTest::newRow("dest.conf") << QStringLiteral("dest.conf");
    }

    void AFifoAtAConfigurationFileShowsMessage105AndEnds()
    {
        QFETCH(QString, fileName);
        CScratchHome home;
        QVERIFY(QDir().mkpath(home.DataFolder()));
        const QByteArray fifo = QDir(home.DataFolder()).filePath(fileName).toLocal8Bit();
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

        QProcess program;
        program.start(QStringLiteral(PELLMAR_GATE_PROGRAM));
        QVERIFY(program.waitForStarted());
        const QString window = WaitForWindowOf(program);
        QVERIFY2(!window.isEmpty(), "no window: the start hangs or ended without a word");
        QCOMPARE(Xdotool({QStringLiteral("getwindowname"), window}),
                 QStringLiteral("Pellmar-Gate"));
        // The message box takes the keyboard; Return presses its OK button.
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                 QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);

        // The name is free again: a new start may take it.
        CSingleInstance next([](const SInstanceRequest&) {});
        QCOMPARE(next.Start(), EInstanceStart::First);
    }
};

QTEST_MAIN(StartUpFaultTest)
#include "start_up_fault_test.moc"
