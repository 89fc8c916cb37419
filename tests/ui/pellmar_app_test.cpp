/*
 * Runs the application's start-up end to end inside a scratch home folder. Each test prepares the
 * file system, the environment or an already running first instance, then calls InitInstance and
 * checks its status, the messages recorded and what now exists on disk. The main window's checks
 * are registered with WhenModal before InitInstance, because InitInstance runs the window modally
 * and only returns once that loop ends. CMessageScript records each message by id, text, kind and
 * reason, so a failed start can be checked without a real box.
 */
#include "app/repository.h"
#include "app/single_instance.h"
#include "app/string_table.h"
#include "support/environment_scope.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "support/scratch_home.h"
#include "ui/pellmar_app.h"
#include "ui/pellmar_dlg.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <unistd.h>

class PellmarAppTest : public QObject {
    Q_OBJECT

private slots:
    void FirstStartMakesTheFolderTreeAndEmptyFilesAndShowsAnEmptyList()
    {
        // Each test gets its own home, so the data folder starts absent and the listing below
        // shows only what this start made.
        CScratchHome home;
        bool listEmpty = false;
        QStringList entries;
        QList<qint64> sizes;
        // Runs inside the main window's modal loop, while the files are already in place; clicking
        // Exit ends that loop so that InitInstance can return and the checks below can run.
        WhenModal<CPellmarDlg>([&](CPellmarDlg* window) {
            listEmpty = window->Control<QListWidget>(kIdDestinationList)->count() == 0;
            const QDir data(home.DataFolder());
            entries = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
            // The three conf files are looked up in this order; a missing file would report size 0
            // too, so the listing above is what proves they exist.
            for (const char* name : {"dest.conf", "inet.conf", "keys.conf"})
                sizes << QFileInfo(data.filePath(QString::fromUtf8(name))).size();
            QTest::mouseClick(window->Control<QPushButton>(kIdExit), Qt::LeftButton);
        });
        CPellmarApp app;
        QCOMPARE(app.InitInstance(), 0);
        QVERIFY(listEmpty);
        // Sorted by name: the three conf files, the keys and temp folders, and the lock file, with
        // nothing else in the data folder.
        QCOMPARE(entries, QStringList({"dest.conf", "inet.conf", "keys", "keys.conf",
                                       "pellmar.lock", "temp"}));
        QCOMPARE(sizes, QList<qint64>({0, 0, 0}));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Talvex"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("pellmar"));
        // After InitInstance returns, no main window is registered any longer.
        QCOMPARE(CPellmarDlg::GetMainWnd(), nullptr);
    }

    void FolderTreeThatCannotBeMadeEndsWithMessage105()
    {
        CScratchHome home;
        // With a file at the data home path, making the folder tree under it fails with ENOTDIR,
        // and that error's text ends the expected reason.
        QFile blocker(home.DataHome()); // a file where the data home folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        CMessageScript script;
        CPellmarApp app;
        // Status 1 marks a failed start; the one message is the conf-problem error with its reason
        // attached.
        QCOMPARE(app.InitInstance(), 1);
        QCOMPARE(script.ShownIds(), QList<int>({kIdsConfFilesHaveProblems}));
        QCOMPARE(script.Shown()[0].m_text, QStringLiteral("Conf files have problems."));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QCOMPARE(script.ShownReasons(),
                 QStringList({"no home folder is known, or the folder for application data "
                              "($XDG_DATA_HOME or ~/.local/share) cannot be made: Not a "
                              "directory"}));
    }

    void ConfigurationFileThatCannotBeLoadedEndsWithMessage105()
    {
        CScratchHome home;
        QVERIFY(QDir().mkpath(home.DataFolder()));
        // A link into a folder that does not exist: dest.conf can be neither opened nor made.
        QVERIFY(QFile::link(home.DataFolder() + QStringLiteral("/nowhere/x"),
                            home.DataFolder() + QStringLiteral("/dest.conf")));
        CMessageScript script;
        CPellmarApp app;
        QCOMPARE(app.InitInstance(), 1);
        QCOMPARE(script.ShownIds(), QList<int>({kIdsConfFilesHaveProblems}));
        QCOMPARE(script.ShownReasons(),
                 QStringList({home.DataFolder() + "/dest.conf: cannot create it: File exists"}));
        // A start that fails while loading leaves no repository behind.
        QCOMPARE(GetRepository(), nullptr);
    }

    // A second start signals the first and ends without a window or a message.
    void SecondStartEndsAtOnceAndSignalsTheFirst()
    {
        CScratchHome home;
        int signalCount = 0;
        // The handler only queues the increment, so the count changes once an event loop runs,
        // here inside qWaitFor below.
        CSingleInstance first([&](const SInstanceRequest&) {
            QMetaObject::invokeMethod(
                qApp, [&] { ++signalCount; }, Qt::QueuedConnection);
        });
        // This object holds the first-instance role, which makes the app's InitInstance below a
        // second start.
        QCOMPARE(first.Start(), EInstanceStart::First);
        CMessageScript script;
        CPellmarApp app;
        // Status 0 with no window and no message, and the data folder is never made.
        QCOMPARE(app.InitInstance(), 0);
        QVERIFY(script.Shown().isEmpty());
        QVERIFY(!QFileInfo::exists(home.DataFolder()));
        // The signal reaches the first instance asynchronously, so the test waits until exactly
        // one has arrived.
        QVERIFY(QTest::qWaitFor([&] { return signalCount == 1; }));
    }

    // With neither the runtime folder nor a folder of the user's own in the cache folder private,
    // the program does not end without a word: it says why, and ends with status 1.
    void NoPrivateRuntimeFolderEndsWithAMessage()
    {
        CScratchHome home;
        // Owner rwx plus read and search for others leaves the runtime folder open to other users,
        // so it does not count as private.
        QVERIFY(QFile::setPermissions(home.RuntimeFolder(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
        const QTemporaryDir temp;
        // A file where the fallback folder belongs.
        QFile blocker(temp.filePath(QStringLiteral("pellmar-runtime")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The cache home points at the temporary folder, where a file blocks the fallback folder;
        // the optional lets the variable be restored right after InitInstance, before any check
        // can fail.
        std::optional<CEnvironmentScope> cache(std::in_place, "XDG_CACHE_HOME",
                                               QFile::encodeName(temp.path()).constData());
        CMessageScript script;
        CPellmarApp app;
        const int status = app.InitInstance();
        cache.reset();
        QCOMPARE(status, 1);
        // The message has no string table id, so its text is checked for the runtime folder's path
        // instead.
        QCOMPARE(script.ShownIds(), QList<int>({0}));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QVERIFY2(script.Shown()[0].m_text.contains(home.RuntimeFolder() +
                                                   QStringLiteral(" is open to other users")),
                 qPrintable(script.Shown()[0].m_text));
        // Start-up stops before the data folder is made.
        QVERIFY(!QFileInfo::exists(home.DataFolder()));
    }
};

QTEST_MAIN(PellmarAppTest)
#include "pellmar_app_test.moc"
