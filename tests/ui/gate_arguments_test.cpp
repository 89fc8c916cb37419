// The window program's command line: what it takes, what it refuses, and what the real program
// answers for each without a window.
#include "ui/gate_arguments.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(SGateArguments::EAction)

class GateArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        for (const char* name : {"a.enp", "b.enp", "-dash.enp"}) {
            QFile file(m_folder.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600) == 0);
        QVERIFY(QFile::link(Path("a.enp"), Path("link.enp")));
        QVERIFY(QDir::setCurrent(m_folder.path()));
    }

    void Reads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<SGateArguments::EAction>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("error");
        using E = SGateArguments::EAction;
        const QStringList none;
        QTest::newRow("nothing") << none << E::Run << none << QString();
        QTest::newRow("files, relative and absolute, in order")
            << QStringList {QStringLiteral("b.enp"), Path("a.enp")} << E::Run
            << QStringList {Path("b.enp"), Path("a.enp")} << QString();
        QTest::newRow("a link to a file") << QStringList {QStringLiteral("link.enp")} << E::Run
                                          << QStringList {Path("link.enp")} << QString();
        QTest::newRow("a file after --")
            << QStringList {QStringLiteral("--"), QStringLiteral("-dash.enp")} << E::Run
            << QStringList {Path("-dash.enp")} << QString();
        QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << E::Help << none
                                << QString();
        QTest::newRow("--version after a file")
            << QStringList {QStringLiteral("a.enp"), QStringLiteral("--version")} << E::Version
            << none << QString();
        QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate")} << E::Refuse
                                        << none << QStringLiteral("unknown option --frobnicate");
        QTest::newRow("Qt's own option") << QStringList {QStringLiteral("-platform")} << E::Refuse
                                         << none << QStringLiteral("unknown option -platform");
        QTest::newRow("a file starting with a dash, without --")
            << QStringList {QStringLiteral("-dash.enp")} << E::Refuse << none
            << QStringLiteral("unknown option -dash.enp");
        QTest::newRow("missing file")
            << QStringList {QStringLiteral("a.enp"), QStringLiteral("gone.enp")} << E::Refuse
            << none << QStringLiteral("gone.enp: no such file");
        QTest::newRow("folder") << QStringList {QStringLiteral("folder")} << E::Refuse << none
                                << QStringLiteral("folder: not a file");
        QTest::newRow("FIFO") << QStringList {QStringLiteral("fifo")} << E::Refuse << none
                              << QStringLiteral("fifo: not a file");
        QTest::newRow("-- after --") << QStringList {QStringLiteral("--"), QStringLiteral("--")}
                                     << E::Refuse << none << QStringLiteral("--: no such file");
    }

    void Reads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(SGateArguments::EAction, action);
        QFETCH(QStringList, files);
        QFETCH(QString, error);
        const SGateArguments parsed = ParseGateArguments(arguments);
        QCOMPARE(parsed.m_action, action);
        QCOMPARE(parsed.m_files, files);
        QCOMPARE(parsed.m_error, error);
    }

    // The real program answers these without a display and without starting.
    void ProgramAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << 0
                                   << QByteArray("pellmar-gate ") + kPellmarVersion + "\n"
                                   << QByteArray();
        QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << 0
                                << GateUsage().toLocal8Bit() << QByteArray();
        QTest::newRow("unknown option")
            << QStringList {QStringLiteral("--frobnicate")} << 2 << QByteArray()
            << QByteArray("pellmar-gate: unknown option --frobnicate\n"
                          "Try 'pellmar-gate --help'.\n");
        QTest::newRow("missing file")
            << QStringList {QStringLiteral("gone.enp")} << 2 << QByteArray()
            << QByteArray("pellmar-gate: gone.enp: no such file\n"
                          "Try 'pellmar-gate --help'.\n");
    }

    void ProgramAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QProcess gate;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No window system at all: none may be needed.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        gate.setProcessEnvironment(environment);
        gate.start(QStringLiteral(PELLMAR_GATE_PROGRAM), arguments);
        QVERIFY(gate.waitForFinished(10000));
        QCOMPARE(gate.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gate.exitCode(), status);
        QCOMPARE(gate.readAllStandardOutput(), out);
        QCOMPARE(gate.readAllStandardError(), err);
    }

private:
    QString Path(const char* name) const { return m_folder.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_folder;
};

QTEST_MAIN(GateArgumentsTest)
#include "gate_arguments_test.moc"
