// The window program's command line: what it takes, what it refuses, and what the real program
// answers for each without a window.
#include "ui/gate_arguments.h"
#include "util/unique_fd.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Registering the enum as a metatype lets QTest::addColumn and QFETCH carry
// SGateArguments::EAction as a data column; without it these calls do not compile.
Q_DECLARE_METATYPE(SGateArguments::EAction)

class GateArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    // Builds the whole fixture once, before any row runs. The current directory is changed last,
    // so every relative name in the rows resolves inside the temporary folder.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("real/sub")));
        // Each creat makes an empty regular file with mode 0600. "-dash.enp" looks like an option,
        // and the name with the raw byte is not valid UTF-8. c.enp exists only under real/, so it
        // can be reached only through sub-link.
        for (const char* name : {"a.enp", "b.enp", "-dash.enp", "caf\xe9.enp", "real/c.enp"})
            QVERIFY(CUniqueFd(::creat(Path(name).constData(), 0600)).IsOpen());
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("folder")));
        // The FIFO exists but is not a regular file, which is what the "not a file" row needs.
        QVERIFY(::mkfifo(Path("fifo").constData(), 0600) == 0);
        QVERIFY(::symlink(Path("a.enp").constData(), Path("link.enp").constData()) == 0);
        // sub-link points to real/sub. The system therefore resolves sub-link/.. to real/, not to
        // the temporary folder.
        QVERIFY(::symlink(Path("real/sub").constData(), Path("sub-link").constData()) == 0);
        QVERIFY(QDir::setCurrent(m_folder.path()));
    }

    // Qt removes the folder by names it has decoded, which miss a name that is no UTF-8.
    void cleanupTestCase() { QCOMPARE(::unlink(Path("caf\xe9.enp").constData()), 0); }

    void Reads_data()
    {
        // files holds the expected absolute paths, and error holds the expected message, which is
        // empty when the line is accepted.
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<SGateArguments::EAction>("action");
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QString>("error");
        using E = SGateArguments::EAction;
        const QByteArrayList none;
        QTest::newRow("nothing") << none << E::Run << none << QString();
        // b.enp is relative and comes out as Path("b.enp"). Absolute paths pass unchanged, and the
        // given order is kept.
        QTest::newRow("files, relative and absolute, in order")
            << QByteArrayList {"b.enp", Path("a.enp")} << E::Run
            << QByteArrayList {Path("b.enp"), Path("a.enp")} << QString();
        QTest::newRow("a link to a file") << QByteArrayList {"link.enp"} << E::Run
                                          << QByteArrayList {Path("link.enp")} << QString();
        // The system finds "sub-link/../c.enp" in real/, where sub-link leads: no ".." is taken
        // away, which would name another file.
        QTest::newRow("a link and ..") << QByteArrayList {"sub-link/../c.enp"} << E::Run
                                       << QByteArrayList {Path("sub-link/../c.enp")} << QString();
        QTest::newRow("a name that is no UTF-8")
            << QByteArrayList {"caf\xe9.enp"} << E::Run << QByteArrayList {Path("caf\xe9.enp")}
            << QString();
        QTest::newRow("a file after --") << QByteArrayList {"--", "-dash.enp"} << E::Run
                                         << QByteArrayList {Path("-dash.enp")} << QString();
        QTest::newRow("--help") << QByteArrayList {"--help"} << E::Help << none << QString();
        // --version decides the action even after a file. Any action other than Run leaves the
        // file list empty.
        QTest::newRow("--version after a file")
            << QByteArrayList {"a.enp", "--version"} << E::Version << none << QString();
        QTest::newRow("unknown option") << QByteArrayList {"--frobnicate"} << E::Refuse << none
                                        << QStringLiteral("unknown option --frobnicate");
        // An option that QApplication would otherwise consume is refused here like any unknown
        // option.
        QTest::newRow("Qt's own option") << QByteArrayList {"-platform"} << E::Refuse << none
                                         << QStringLiteral("unknown option -platform");
        QTest::newRow("a file starting with a dash, without --")
            << QByteArrayList {"-dash.enp"} << E::Refuse << none
            << QStringLiteral("unknown option -dash.enp");
        // One missing name refuses the whole line, so a.enp is dropped as well. The error quotes
        // the argument exactly as it was typed.
        QTest::newRow("missing file") << QByteArrayList {"a.enp", "gone.enp"} << E::Refuse << none
                                      << QStringLiteral("gone.enp: no such file");
        QTest::newRow("c.enp is not here, only where sub-link leads")
            << QByteArrayList {"c.enp"} << E::Refuse << none
            << QStringLiteral("c.enp: no such file");
        QTest::newRow("folder") << QByteArrayList {"folder"} << E::Refuse << none
                                << QStringLiteral("folder: not a file");
        QTest::newRow("FIFO") << QByteArrayList {"fifo"} << E::Refuse << none
                              << QStringLiteral("fifo: not a file");
        // Only the first -- ends option parsing. The second is taken as a file name, and no file
        // has that name.
        QTest::newRow("-- after --") << QByteArrayList {"--", "--"} << E::Refuse << none
                                     << QStringLiteral("--: no such file");
    }

    void Reads()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(SGateArguments::EAction, action);
        QFETCH(QByteArrayList, files);
        QFETCH(QString, error);
        // QByteArray::toStdString copies bytes without decoding, so the non-UTF-8 name reaches the
        // parser intact.
        std::vector<std::string> given;
        for (const QByteArray& argument : arguments)
            given.push_back(argument.toStdString());
        std::vector<std::string> expected;
        for (const QByteArray& file : files)
            expected.push_back(file.toStdString());
        const SGateArguments parsed = ParseGateArguments(given);
        QCOMPARE(parsed.m_action, action);
        QCOMPARE(parsed.m_files, expected);
        QCOMPARE(parsed.m_error, error);
    }

    // The real program answers these without a display and without starting.
    void ProgramAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // Accepted answers go to standard output with status 0. The version line is the program
        // name, a space, kPellmarVersion and a newline.
        QTest::newRow("--version") << QStringList {QStringLiteral("--version")} << 0
                                   << QByteArray("pellmar-gate ") + kPellmarVersion + "\n"
                                   << QByteArray();
        QTest::newRow("--help") << QStringList {QStringLiteral("--help")} << 0
                                << GateUsage().toLocal8Bit() << QByteArray();
        // Refusals exit with status 2 and print nothing on standard output. On standard error they
        // print the program-prefixed error followed by a hint line.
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
        // Forcing xcb while no display variable is set makes any attempt to open the window system
        // fail. It cannot fall back to another platform.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        gate.setProcessEnvironment(environment);
        gate.start(QStringLiteral(PELLMAR_GATE_PROGRAM), arguments);
        // A program that waits for a display or hangs fails the row after ten seconds.
        QVERIFY(gate.waitForFinished(10000));
        // NormalExit rules out a crash or abort, which could still leave an exit code that
        // matches.
        QCOMPARE(gate.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gate.exitCode(), status);
        QCOMPARE(gate.readAllStandardOutput(), out);
        QCOMPARE(gate.readAllStandardError(), err);
    }

private:
    // The folder's path with name after it, as bytes.
    QByteArray Path(const char* name) const
    {
        // QFile::encodeName gives the folder in local 8-bit encoding. The name is appended as raw
        // bytes, so undecodable names pass through unchanged.
        return QFile::encodeName(m_folder.path()) + '/' + name;
    }

    // The temporary directory is created when the test object is built and removed when it is
    // destroyed. cleanupTestCase runs first and unlinks the name that is not UTF-8.
    QTemporaryDir m_folder;
};

// QTEST_MAIN creates the application object and runs each slot in turn. initTestCase runs before
// all rows and cleanupTestCase after them.
QTEST_MAIN(GateArgumentsTest)
#include "gate_arguments_test.moc"
