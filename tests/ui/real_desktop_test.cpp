// The real program as a process of its own on an X server with a window manager (run_under_xvfb.sh
// --window-manager), driven as a user drives it: by another program's window and by the pointer
// and keyboard of the X server (xdotool), never by events made inside this process.
#include "app/data_folders.h"
#include "app/repository.h"
#include "crypto/file_encryption.h"
#include "crypto/openssl_providers.h"
#include "support/child_process.h"
#include "support/key_test_support.h"
#include "support/own_key_pairs.h"
#include "support/scratch_home.h"
#include "util/folder_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A search for a window waits for it this long.
constexpr int kWaitMs = 10000;

// Runs xdotool; its standard output, or nothing when it failed or did not end within kWaitMs.
QString Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(kWaitMs)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return {};
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// The first shown window whose title is title, once there is one; empty when none comes.
QString WaitForWindow(const QString& title)
{
    const QString ids = Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                 QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 u'^' + QRegularExpression::escape(title) + u'$'});
    return ids.section(u'\n', 0, 0);
}

// The number of shown windows titled title.
int WindowsTitled(const QString& title)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), u'^' + QRegularExpression::escape(title) + u'$'});
    if (!xdotool.waitForFinished(kWaitMs))
        return -1;
    // xdotool says "none found" by exit status 1.
    const QByteArray ids = xdotool.readAllStandardOutput().trimmed();
    return ids.isEmpty() ? 0 : int(ids.count('\n')) + 1;
}

// The shown windows titled title.
QStringList ShownWindowsTitled(const QString& title)
{
    const QString ids =
        Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), u'^' + QRegularExpression::escape(title) + u'$'});
    return ids.isEmpty() ? QStringList() : ids.split(u'\n');
}

// Where window is on the screen, frame not counted.
QRect GeometryOf(const QString& window)
{
    const QString shell =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : shell.split(u'\n'))
        values[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

// Presses the left button at from, moves the pointer in steps to to, and releases it there, with
// pauses in which the drag's messages go between the programs.
bool DragWithPointer(QPoint from, QPoint to)
{
    const auto number = [](int value) { return QString::number(value); };
    QStringList steps = {QStringLiteral("mousemove"), number(from.x()), number(from.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        steps << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousemove")
              << number(at.x()) << number(at.y());
    }
    steps << QStringLiteral("mousemove") << number(to.x() + 3) << number(to.y() + 3)
          << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), steps);
    return xdotool.waitForFinished(kWaitMs) && xdotool.exitCode() == 0;
}

// Gives window the focus and presses key there.
bool PressKey(const QString& window, const QString& key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                   QStringLiteral("key"), key});
    return xdotool.waitForFinished(kWaitMs) && xdotool.exitCode() == 0;
}

// Opens the About box of the program's main window from the keyboard (the menu's last entry);
// while it is open, files handed over wait. Its window, or empty.
QString OpenAboutBox(const QString& mainWindow)
{
    if (!PressKey(mainWindow, QStringLiteral("alt+p")) ||
        !PressKey(mainWindow, QStringLiteral("Up")) ||
        !PressKey(mainWindow, QStringLiteral("Return")))
        return {};
    return WaitForWindow(QStringLiteral("Version of Pellmar-Gate"));
}

// Gives window the focus, types text over what its focused field holds, and presses Enter.
bool TypeAndEnter(const QString& window, const QString& text)
{
    QProcess xdotool;
    // Everything after "type" is typed: Enter goes in a call of its own.
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                   QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("type"),
                   QStringLiteral("--delay"), QStringLiteral("20"), text});
    return xdotool.waitForFinished(kWaitMs) && xdotool.exitCode() == 0 &&
           PressKey(window, QStringLiteral("Return"));
}

// Starts the program with arguments and environment and waits until it runs.
bool StartGate(QProcess& gate, const QStringList& arguments = {},
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    gate.setProcessEnvironment(environment);
    gate.start(QStringLiteral(PELLMAR_GATE_PROGRAM), arguments);
    return gate.waitForStarted(kWaitMs);
}

// Starts the program in folder with one argument, given as a format of printf(1) so that it may
// hold any byte (QProcess passes only text).
bool StartGateWithBytes(QProcess& gate, const QString& folder, const QString& printfArgument)
{
    gate.setWorkingDirectory(folder);
    gate.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""),
                QStringLiteral(PELLMAR_GATE_PROGRAM), printfArgument});
    return gate.waitForStarted(kWaitMs);
}

// A line the program wrote on its standard output, waited for up to kWaitMs.
QByteArray ReadLine(QProcess& program)
{
    while (!program.canReadLine())
        if (!program.waitForReadyRead(kWaitMs))
            return {};
    return program.readLine().trimmed();
}

// How program ended, or that it runs, and what it wrote on its standard error: for the message of
// a failed check.
QByteArray Said(QProcess& program)
{
    const QByteArray state = program.state() == QProcess::NotRunning
                                 ? "ended with " + QByteArray::number(program.exitCode())
                                 : QByteArray("running");
    return state + "; standard error: " + program.readAllStandardError();
}

// Ends a program this test started that is still running, so that nothing outlives the test.
class CProgramStop {
public:
    explicit CProgramStop(QProcess& program) : m_program(program) {}
    ~CProgramStop()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.kill();
        m_program.waitForFinished();
    }
    CProgramStop(const CProgramStop&) = delete;
    CProgramStop& operator=(const CProgramStop&) = delete;

private:
    QProcess& m_program;
};

// The user's own key pair in the scratch home's data folder, where the program finds it at
// start-up.
void MakeOwnKeyPair()
{
    const COpenSslProviders providers;
    CDataFolders folders;
    QVERIFY(folders.BuildDataFolders());
    SetFolderPaths(folders.m_szDataFolder, folders.m_szKeysFolder, folders.m_szTempFolder);
    QVERIFY(GetRepository());
    RegisterNumberedKeyPair("Mine", 1);
    DeleteRepository();
}

// A container for the user's own key pair of a file holding text, made beside it.
void MakeContainer(const QString& containerPath, const QByteArray& text)
{
    const COpenSslProviders providers;
    const QString sourcePath = containerPath + QStringLiteral(".source");
    QFile source(sourcePath);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(text);
    source.close();
    std::unique_ptr<CKeyPair> pair = CopyOfSharedKeyPair();
    pair->SetGuid(NumberedGuid(1));
    QVERIFY(EncryptFile(QFile::encodeName(sourcePath).toStdString(),
                        QFile::encodeName(containerPath).toStdString(), *pair));
}

QByteArray ContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder others may enter, as a runtime folder is after su, with a temp folder and a cache
// folder of its own.
struct SFoldersNotPrivate {
    SFoldersNotPrivate()
    {
        QDir(m_scratch.path()).mkdir(QStringLiteral("open"));
        QDir(m_scratch.path()).mkdir(QStringLiteral("temp"));
        QFile::setPermissions(Open(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    }
    QString Open() const { return m_scratch.filePath(QStringLiteral("open")); }
    QString Temp() const { return m_scratch.filePath(QStringLiteral("temp")); }
    QString Cache() const { return m_scratch.filePath(QStringLiteral("cache")); }
    // The folder of the user's own the program falls back to: in the cache folder, which the
    // program makes.
    QString Fallback() const { return Cache() + QStringLiteral("/pellmar-runtime"); }
    // The environment of this process with these folders.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Open());
        environment.insert(QStringLiteral("TMPDIR"), Temp());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), Cache());
        return environment;
    }

    QTemporaryDir m_scratch;
};

const QString kMainTitle = QStringLiteral("Pellmar-Gate");
const QString kOutputNameTitle = QStringLiteral("Save As");

} // namespace

class RealDesktopTest : public QObject {
    Q_OBJECT

private slots:
    // A file dragged from another program's window onto the main window: the drag source hears at
    // once that the file was taken, the main window lives on and asks where the file goes.
    void FileDraggedFromAnotherProgramOpensTheOutputNameDialog()
    {
        CScratchHome home;
        const QTemporaryDir files;
        const QString container = files.filePath(QStringLiteral("report.enp"));
        MakeOwnKeyPair();
        MakeContainer(container, "Quarterly figures\n");
        if (QTest::currentTestFailed())
            return;

        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate));
        const QString mainWindow = WaitForWindow(kMainTitle);
        QVERIFY(!mainWindow.isEmpty());

        QProcess source;
        const CProgramStop stopSource(source);
        source.start(QStringLiteral(PELLMAR_DRAG_SOURCE), {container});
        QCOMPARE(ReadLine(source), QByteArray("ready"));
        const QString sourceWindow = WaitForWindow(QStringLiteral("Drag source"));
        QVERIFY(!sourceWindow.isEmpty());

        const QRect from = GeometryOf(sourceWindow);
        const QRect to = GeometryOf(mainWindow);
        QVERIFY2(!from.intersects(to), "the windows overlap");
        QVERIFY(DragWithPointer(from.center(), to.center()));
        // The window took the file.
        QVERIFY2(ReadLine(source) == "copied", Said(gate).constData());

        const QString outputDialog = WaitForWindow(kOutputNameTitle);
        QVERIFY2(!outputDialog.isEmpty(), Said(gate).constData());
        QCOMPARE(gate.state(), QProcess::Running);
        // Escape cancels the output-name dialog (nothing is said), then ends the program.
        QVERIFY(PressKey(outputDialog, QStringLiteral("Escape")));
        QVERIFY(QTest::qWaitFor([] { return WindowsTitled(kOutputNameTitle) == 0; }, kWaitMs));
        QVERIFY(PressKey(mainWindow, QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gate.exitCode(), 0);
        QCOMPARE(gate.readAllStandardError(), QByteArray());
        source.closeWriteChannel();
        QVERIFY(source.waitForFinished(kWaitMs));
    }

    // Files handed to the running program by a later start wait while a modal window of the
    // program is open, then are decrypted one after the other.
    void FilesOfALaterStartWaitForTheModalWindowThenAreDecryptedInOrder()
    {
        CScratchHome home;
        const QTemporaryDir files;
        const QString first = files.filePath(QStringLiteral("first.enp"));
        const QString second = files.filePath(QStringLiteral("second.enp"));
        MakeOwnKeyPair();
        MakeContainer(first, "first file\n");
        MakeContainer(second, "second file\n");
        if (QTest::currentTestFailed())
            return;

        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate));
        const QString mainWindow = WaitForWindow(kMainTitle);
        QVERIFY2(!mainWindow.isEmpty(), Said(gate).constData());
        const QString about = OpenAboutBox(mainWindow);
        QVERIFY2(!about.isEmpty(), Said(gate).constData());

        QProcess later;
        const CProgramStop stopLater(later);
        QVERIFY(StartGate(later, {first, second}));
        QVERIFY(later.waitForFinished(kWaitMs));
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(later.readAllStandardError(), QByteArray());
        // Time enough for the output-name dialog, were the files not held back.
        QTest::qWait(500);
        QCOMPARE(WindowsTitled(kOutputNameTitle), 0);

        QVERIFY(PressKey(about, QStringLiteral("Escape")));
        const QString firstDialog = WaitForWindow(kOutputNameTitle);
        QVERIFY2(!firstDialog.isEmpty(), Said(gate).constData());
        const QString firstOutput = files.filePath(QStringLiteral("restored-first.txt"));
        QVERIFY(TypeAndEnter(firstDialog, firstOutput));
        QTRY_COMPARE_WITH_TIMEOUT(ContentOf(firstOutput), QByteArray("first file\n"), kWaitMs);
        const QString secondDialog = WaitForWindow(kOutputNameTitle);
        QVERIFY2(!secondDialog.isEmpty(), Said(gate).constData());
        const QString secondOutput = files.filePath(QStringLiteral("restored-second.txt"));
        QVERIFY(TypeAndEnter(secondDialog, secondOutput));
        QTRY_COMPARE_WITH_TIMEOUT(ContentOf(secondOutput), QByteArray("second file\n"), kWaitMs);

        QVERIFY(QTest::qWaitFor([] { return WindowsTitled(kOutputNameTitle) == 0; }, kWaitMs));
        QVERIFY(PressKey(mainWindow, QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 0);
        QCOMPARE(gate.readAllStandardError(), QByteArray());
    }

    // A file handed to the running program that is a FIFO by the time its turn comes (swapped in
    // while a modal window held the queue) is refused with the decryption's message at once:
    // the open does not wait for a writer. The window lives on and ends as usual.
    void AFifoInPlaceOfAHandedOverFileIsRefusedAndTheWindowLivesOn()
    {
        CScratchHome home;
        const QTemporaryDir files;
        const QString container = files.filePath(QStringLiteral("report.enp"));
        MakeOwnKeyPair();
        MakeContainer(container, "report\n");
        if (QTest::currentTestFailed())
            return;
        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate));
        const QString mainWindow = WaitForWindow(kMainTitle);
        QVERIFY2(!mainWindow.isEmpty(), Said(gate).constData());
        const QString about = OpenAboutBox(mainWindow);
        QVERIFY2(!about.isEmpty(), Said(gate).constData());

        QProcess later;
        const CProgramStop stopLater(later);
        QVERIFY(StartGate(later, {container}));
        QVERIFY(later.waitForFinished(kWaitMs));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(QFile::remove(container));
        QVERIFY(::mkfifo(QFile::encodeName(container).constData(), 0600) == 0);

        QVERIFY(PressKey(about, QStringLiteral("Escape")));
        // The message box, captioned as the main window is.
        QVERIFY2(
            QTest::qWaitFor([] { return ShownWindowsTitled(kMainTitle).size() == 2; }, kWaitMs),
            Said(gate).constData());
        QStringList boxes = ShownWindowsTitled(kMainTitle);
        boxes.removeAll(mainWindow);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(PressKey(boxes.first(), QStringLiteral("Return")));
        QVERIFY(
            QTest::qWaitFor([] { return ShownWindowsTitled(kMainTitle).size() == 1; }, kWaitMs));
        QVERIFY(PressKey(mainWindow, QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 0);
    }

    // A later start hands over the file its argument names for the system: a name that is no
    // UTF-8 arrives as it is, and "sub-link/../a.enp" is the a.enp beside the folder sub-link leads
    // to, not the a.enp beside sub-link.
    void AHandedOverNameIsTheFileTheSystemFinds_data()
    {
        QTest::addColumn<QString>("argument"); // as printf's format
        QTest::addColumn<QByteArray>("named"); // the file it names, in the files' folder
        QTest::newRow("no UTF-8") << QStringLiteral("caf\\351.enp") << QByteArray("caf\xe9.enp");
        QTest::newRow("a link and ..")
            << QStringLiteral("sub-link/../a.enp") << QByteArray("real/a.enp");
    }

    void AHandedOverNameIsTheFileTheSystemFinds()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, named);
        CScratchHome home;
        const QTemporaryDir files;
        const QByteArray folder = QFile::encodeName(files.path());
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("real/sub")));
        QVERIFY(::symlink((folder + "/real/sub").constData(), (folder + "/sub-link").constData()) ==
                0);
        MakeOwnKeyPair();
        const QString made = files.filePath(QStringLiteral("made.enp"));
        MakeContainer(made, "the named file\n");
        // What the name would be with ".." taken away.
        MakeContainer(files.filePath(QStringLiteral("a.enp")), "another file\n");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(::rename(QFile::encodeName(made).constData(), (folder + '/' + named).constData()) ==
                0);
        // Qt removes the folder by names it has decoded, which miss a name that is no UTF-8.
        const auto removeNamed = qScopeGuard([&] { ::unlink((folder + '/' + named).constData()); });

        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate));
        const QString mainWindow = WaitForWindow(kMainTitle);
        QVERIFY2(!mainWindow.isEmpty(), Said(gate).constData());
        QProcess later;
        const CProgramStop stopLater(later);
        QVERIFY(StartGateWithBytes(later, files.path(), argument));
        QVERIFY(later.waitForFinished(kWaitMs));
        QVERIFY2(later.exitCode() == 0, Said(later).constData());

        const QString dialog = WaitForWindow(kOutputNameTitle);
        QVERIFY2(!dialog.isEmpty(), Said(gate).constData());
        const QString output = files.filePath(QStringLiteral("restored.txt"));
        QVERIFY(TypeAndEnter(dialog, output));
        QTRY_COMPARE_WITH_TIMEOUT(ContentOf(output), QByteArray("the named file\n"), kWaitMs);
        QVERIFY(QTest::qWaitFor([] { return WindowsTitled(kOutputNameTitle) == 0; }, kWaitMs));
        QVERIFY(PressKey(mainWindow, QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 0);
    }

    // A container named on the command line of the first start is decrypted as a dropped one is.
    void AFileOnTheCommandLineOpensTheOutputNameDialog()
    {
        CScratchHome home;
        const QTemporaryDir files;
        const QString container = files.filePath(QStringLiteral("report.enp"));
        MakeOwnKeyPair();
        MakeContainer(container, "report\n");
        if (QTest::currentTestFailed())
            return;
        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate, {container}));
        const QString dialog = WaitForWindow(kOutputNameTitle);
        QVERIFY2(!dialog.isEmpty(), Said(gate).constData());
        const QString output = files.filePath(QStringLiteral("restored.txt"));
        QVERIFY(TypeAndEnter(dialog, output));
        QTRY_COMPARE_WITH_TIMEOUT(ContentOf(output), QByteArray("report\n"), kWaitMs);
        QVERIFY(QTest::qWaitFor([] { return WindowsTitled(kOutputNameTitle) == 0; }, kWaitMs));
        QVERIFY(PressKey(WaitForWindow(kMainTitle), QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 0);
    }

    // A runtime folder others may enter is passed over for a private folder of the user's own in
    // the cache folder, where a later start finds the running program. What another user made in
    // the temp folder under the name a fallback once had there (open to all, and another user's
    // when the test may make it so) is no hindrance.
    void ARuntimeFolderThatIsNotPrivateGivesWayToOneOfTheUsersOwn()
    {
        CScratchHome home;
        const SFoldersNotPrivate folders;
        const QByteArray squatted = QFile::encodeName(
            folders.Temp() + QStringLiteral("/pellmar-runtime-") + QString::number(::getuid()));
        QVERIFY(::mkdir(squatted.constData(), 0777) == 0);
        QVERIFY(::chmod(squatted.constData(), 0777) == 0);
        if (CanRunAsOtherUser())
            GiveToOtherUser(squatted.constData());
        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate, {}, folders.Environment()));
        const QString mainWindow = WaitForWindow(kMainTitle);
        QVERIFY2(!mainWindow.isEmpty(), Said(gate).constData());
        QVERIFY(QFileInfo::exists(folders.Fallback() +
                                  QStringLiteral("/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX")));
        QCOMPARE(QDir(folders.Open()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());

        QProcess later;
        const CProgramStop stopLater(later);
        QVERIFY(StartGate(later, {}, folders.Environment()));
        QVERIFY(later.waitForFinished(kWaitMs));
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(WindowsTitled(kMainTitle), 1);

        QVERIFY(PressKey(mainWindow, QStringLiteral("Escape")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 0);
        // Qt itself warns of the runtime folder's permissions; the program has nothing to say.
        QVERIFY2(!gate.readAllStandardError().contains("pellmar-gate"), Said(gate).constData());
    }

    // With no private place for the single-instance name, the program says so in a box and on its
    // standard error, and ends with status 1 once the box is closed.
    void WithoutAPrivateFolderTheProgramSaysSoAndEnds()
    {
        CScratchHome home;
        const SFoldersNotPrivate folders;
        QVERIFY(QDir().mkpath(folders.Cache()));
        QFile blocker(folders.Fallback()); // a file where the fallback folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess gate;
        const CProgramStop stopGate(gate);
        QVERIFY(StartGate(gate, {}, folders.Environment()));
        // The message box: the only window, captioned as every box of the program is.
        const QString box = WaitForWindow(kMainTitle);
        QVERIFY2(!box.isEmpty(), Said(gate).constData());
        QCOMPARE(gate.state(), QProcess::Running);
        QVERIFY(PressKey(box, QStringLiteral("Return")));
        QVERIFY(gate.waitForFinished(kWaitMs));
        QCOMPARE(gate.exitCode(), 1);
        const QByteArray error = gate.readAllStandardError();
        QVERIFY2(error.contains("pellmar-gate: cannot start: no private runtime folder"),
                 error.constData());
        QVERIFY2(error.contains(QFile::encodeName(folders.Open()) + " is open to other users"),
                 error.constData());
    }
};

QTEST_MAIN(RealDesktopTest)
#include "real_desktop_test.moc"
