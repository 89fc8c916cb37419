// Window tests that need a real X server (run_under_xvfb.sh): a second start of the program and
// screenshots for the documentation.
#include "app/key_check.h"
#include "crypto/key_generator.h"
#include "net/curl_library.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/key_server.h"
#include "support/modal.h"
#include "support/own_key_pairs.h"
#include "support/scratch_home.h"
#include "ui/about_dlg.h"
#include "ui/active_window_scope.h"
#include "ui/destination_dlg.h"
#include "ui/destination_key_dlg.h"
#include "ui/import_dialog.h"
#include "ui/internet_setting_dlg.h"
#include "ui/key_change_warning.h"
#include "ui/key_creator_dialog.h"
#include "ui/key_manager_dlg.h"
#include "ui/key_property_dialog.h"
#include "ui/pellmar_app.h"
#include "ui/pellmar_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/published_key.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Takes the last action of the first QMenu among the window's children, which these tests use as
// the About entry.
QAction* AboutAction(const CPellmarDlg& window)
{
    return window.findChild<QMenu*>()->actions().last();
}

// Where screenshots go: $PELLMAR_SCREENSHOT_FOLDER, else the current folder.
QString ScreenshotPath(const QString& name)
{
    // With the variable unset, files land in the working folder of the test run.
    const QString folder = qEnvironmentVariable("PELLMAR_SCREENSHOT_FOLDER", QStringLiteral("."));
    return QDir(folder).filePath(name);
}

// What the X server shows of window, painted up to date.
QImage Screenshot(QWidget& window)
{
    // A window not exposed in time gives a null image, which the tests check with isNull.
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    window.repaint(); // painted now; the server handles the grab after the picture
    // The frame geometry includes the window manager's decoration, and grabbing window 0 takes
    // that rectangle from the whole screen, so the title bar and anything lying over the window
    // appear in the picture.
    const QRect frame = window.frameGeometry();
    return window.screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

} // namespace

// Each slot passes handlers to WhenModal before the call that opens their dialog, since exec and
// the other openers block until that dialog closes. A handler takes its picture or checks state,
// then closes its dialog, which lets the opening call return. Images are checked and saved only
// after the outer window's exec has returned.
class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    // The first instance runs the real start-up with its About box open; another program has the
    // focus. A second start ends at once, and the main window and then the About box come to the
    // front.
    void SecondStartEndsAtOnceAndBringsTheFirstToTheFront()
    {
        CScratchHome home;
        QProcess otherProgram;
        QProcess secondStart;
        bool otherHadTheFocus = false;
        bool aboutCameToTheFront = false;
        qint64 secondStartMs = -1;
        // These handlers run while InitInstance below shows the main window; the About handler is
        // set up before the About action opens it.
        WhenModal<CPellmarDlg>([&](CPellmarDlg* window) {
            WhenModal<CAboutDlg>([&](CAboutDlg* about) {
                QVERIFY(QTest::qWaitForWindowActive(about));
                otherProgram.start(QStringLiteral(PELLMAR_FOCUS_WINDOW));
                // The test waits for the helper's first output, then waits until no window of this
                // application is active.
                QVERIFY(otherProgram.waitForReadyRead(10000));
                otherHadTheFocus =
                    QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; });
                // Only the second start is timed, from launch to exit, and it must exit before
                // About is expected back at the front.
                QElapsedTimer clock;
                clock.start();
                secondStart.start(QStringLiteral(PELLMAR_GATE_PROGRAM));
                QVERIFY(secondStart.waitForFinished(10000));
                secondStartMs = clock.elapsed();
                aboutCameToTheFront =
                    QTest::qWaitFor([&] { return QApplication::activeWindow() == about; });
                // Closing About lets the trigger below return; the main window is then accepted
                // and InitInstance can finish.
                about->accept();
            });
            AboutAction(*window)->trigger();
            window->accept();
        });
        CPellmarApp app;
        // 0 is expected once the nested handlers have closed both windows.
        QCOMPARE(app.InitInstance(), 0);
        // The helper keeps running until InitInstance has returned, and is waited for only after
        // its standard input is closed.
        otherProgram.closeWriteChannel();
        QVERIFY(otherProgram.waitForFinished(10000));

        QVERIFY(otherHadTheFocus);
        QCOMPARE(secondStart.exitStatus(), QProcess::NormalExit);
        QCOMPARE(secondStart.exitCode(), 0);
        // readAll reads the standard output channel, so the second start must print nothing there.
        QCOMPARE(secondStart.readAll(), QByteArray());
        // The measured milliseconds are printed when the 1000 ms limit is missed.
        QVERIFY2(secondStartMs < 1000, qPrintable(QString::number(secondStartMs)));
        QVERIFY(aboutCameToTheFront);
    }

    void ScreenshotsOfTheWindows()
    {
        CDataScope data({{"Alice Lindqvist", "https://alice.example.org/pellmar.pub"},
                         {"Bob Okafor", "https://files.example.net/bob/key.pub"},
                         {"Carol Mendes", "http://carol.example.com/public.key"}});
        CPellmarDlg window;
        QImage mainImage;
        QImage aboutImage;
        QImage destinationImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            mainImage = Screenshot(window);
            WhenModal<CAboutDlg>([&](CAboutDlg* about) {
                aboutImage = Screenshot(*about);
                about->accept();
            });
            AboutAction(window)->trigger();
            CDestinationDlg destination(&window);
            // The dialog's members are set directly before exec, so its picture shows Bob's name
            // and URL.
            destination.m_pDestination = std::make_unique<CDestination>(
                "Bob Okafor", "https://files.example.net/bob/key.pub");
            destination.m_nIndex = 1;
            WhenModal<CDestinationDlg>([&](CDestinationDlg* dialog) {
                destinationImage = Screenshot(*dialog);
                dialog->reject();
            });
            // exec blocks until the handler above rejects the dialog.
            destination.exec();
            window.accept();
        });
        window.exec();
        // A size equal to the frame's shows that the grab covered the whole window with its
        // decoration.
        QCOMPARE(mainImage.size(), window.frameGeometry().size());
        QVERIFY(mainImage.save(ScreenshotPath(QStringLiteral("main_window.png"))));
        QVERIFY(!aboutImage.isNull());
        QVERIFY(aboutImage.save(ScreenshotPath(QStringLiteral("about_box.png"))));
        QVERIFY(!destinationImage.isNull());
        QVERIFY(destinationImage.save(ScreenshotPath(QStringLiteral("destination_dialog.png"))));
    }

    // The two dialogs that say where public keys are published, filled as a user would have them.
    void ScreenshotsOfThePublishingDialogs()
    {
        CDataScope data;
        // These settings are written before the window exists, so the settings dialog opens
        // showing them.
        CInternetSetting& settings = *GetRepository()->m_pInternetSetting;
        settings.SetFtp("ftp://ftp.example.org/public_html/keys/pellmar.pub");
        settings.SetUser("alice");
        settings.SetPassword("correct horse");
        settings.SetUrl("https://www.example.org/keys/pellmar.pub");
        CPellmarDlg window;
        QImage settingsImage;
        QImage creatorImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            CInternetSettingDlg internetSettings(&window);
            WhenModal<CInternetSettingDlg>([&](CInternetSettingDlg* dialog) {
                settingsImage = Screenshot(*dialog);
                dialog->reject();
            });
            internetSettings.exec();
            CKeyManagerDlg manager(&window);
            // The creator dialog takes the manager as its owner, though the manager itself is
            // never shown in this test.
            CKeyCreatorDialog creator(manager);
            WhenModal<CKeyCreatorDialog>([&](CKeyCreatorDialog* dialog) {
                // The name field is filled before the picture, as a user would have typed it.
                Field(*dialog, kIdKeyPairName).setText(QStringLiteral("Alice 2024"));
                creatorImage = Screenshot(*dialog);
                dialog->reject();
            });
            creator.exec();
            window.accept();
        });
        window.exec();
        QVERIFY(!settingsImage.isNull());
        QVERIFY(settingsImage.save(ScreenshotPath(QStringLiteral("internet_settings_dialog.png"))));
        QVERIFY(!creatorImage.isNull());
        QVERIFY(creatorImage.save(ScreenshotPath(QStringLiteral("key_creation_dialog.png"))));
    }

    // Key management with the user's key pairs, one pair's properties and the import dialog
    // filled in. (The export save dialog is Qt's own file dialog with a caption of its own, which
    // shows only in a window manager's title bar.)
    void ScreenshotsOfTheKeyPairDialogs()
    {
        CDataScope data;
        RegisterNumberedKeyPair("Alice at home", 1);
        RegisterNumberedKeyPair("Alice at work", 2);
        RegisterNumberedKeyPair("Old laptop (2019)", 3);
        CPellmarDlg window;
        QImage managerImage;
        QImage propertyImage;
        QImage exportImage;
        QImage importImage;
        // The folder is removed when the test ends.
        const QTemporaryDir exportFolder;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            CKeyManagerDlg manager(&window);
            WhenModal<CKeyManagerDlg>([&](CKeyManagerDlg*) {
                // Selects the second row so the picture shows a selection.
                List(manager).setCurrentRow(1);
                managerImage = Screenshot(manager);
                // The property and export handlers are nested. Each is set up before the click
                // that opens its dialog and closes that dialog after the picture, so control
                // unwinds back to the manager's handler.
                WhenModal<CKeyPropertyDialog>([&](CKeyPropertyDialog* property) {
                    propertyImage = Screenshot(*property);
                    WhenModal<CExportDialog>([&](CExportDialog* exportDialog) {
                        // An empty folder of its own, not whatever the test runs in.
                        exportDialog->setDirectory(exportFolder.path());
                        exportImage = Screenshot(*exportDialog);
                        exportDialog->reject();
                    });
                    Click(*property, kIdExportKeyPair);
                    property->reject();
                });
                Click(manager, kIdKeyProperty);
                // Set up only after the property dialog has closed, for the Import click below.
                WhenModal<CImportDialog>([&](CImportDialog* import) {
                    Field(*import, kIdKeyPairName).setText(QStringLiteral("Alice at home"));
                    Field(*import, kIdImportFile)
                        .setText(QStringLiteral("/home/alice/backup/alice-home.exp"));
                    importImage = Screenshot(*import);
                    import->reject();
                });
                Click(manager, kIdImportKeyPair);
                manager.accept();
            });
            RunModal(manager);
            window.accept();
        });
        window.exec();
        // Pairs each image with its file name, so a null image is reported by name.
        const std::pair<const QImage*, QString> images[] = {
            {&managerImage, QStringLiteral("key_management_dialog.png")},
            {&propertyImage, QStringLiteral("key_property_dialog.png")},
            {&exportImage, QStringLiteral("key_export_dialog.png")},
            {&importImage, QStringLiteral("key_import_dialog.png")},
        };
        for (const auto& [image, name] : images) {
            QVERIFY2(!image->isNull(), qPrintable(name));
            QVERIFY(image->save(ScreenshotPath(name)));
        }
    }

    // The progress window over a long decryption, held at 42 % until the picture is taken.
    void ScreenshotOfTheProgressWindow()
    {
        CDataScope data;
        CPellmarDlg window;
        QImage progressImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            CProgressDlg progress(&window, QStringLiteral("Decrypting holiday-photos.enp"));
            WhenModal<CProgressDlg>([&](CProgressDlg* dialog) {
                // QTRY_COMPARE keeps polling until the bar shows 42, so the picture is taken only
                // after a report has reached the dialog.
                QTRY_COMPARE(dialog->findChild<QProgressBar*>()->value(), 42);
                progressImage = Screenshot(*dialog);
                dialog->reject(); // Cancel: the work below stops
            });
            // The loop ends only when report returns false; until then it reports 42 of 100 every
            // 10 ms.
            progress.Run([](const ProgressCallback& report) {
                while (report(42, 100))
                    QThread::msleep(10);
            });
            window.accept();
        });
        window.exec();
        QVERIFY(!progressImage.isNull());
        QVERIFY(progressImage.save(ScreenshotPath(QStringLiteral("progress_window.png"))));
    }

    // A failed decryption's message with the core's reason under it, and the window over a key
    // fetch from a server that takes its time (its Cancel ends the fetch once the picture is
    // taken).
    void ScreenshotsOfAReasonAndOfTheFetchWindow()
    {
        // A no_proxy of * makes curl reach the local key server directly, whatever proxy the
        // environment names.
        qputenv("no_proxy", "*");
        const CCurlLibrary curl;
        const CKeyServer server;
        CDataScope data;
        QTemporaryDir folder;
        // 100 bytes of 'x' are not a container, so DoDecrypt fails and shows its message box with
        // the reason.
        const QString notAContainer = folder.filePath(QStringLiteral("report.enp"));
        QFile file(notAContainer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
        file.close();
        CPellmarDlg window;
        QImage reasonImage;
        QImage fetchImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            // Set up before DoDecrypt, which opens the box; the progress handler after it is set
            // up only once DoDecrypt has returned.
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                reasonImage = Screenshot(*box);
                box->accept();
            });
            window.DoDecrypt(notAContainer);
            WhenModal<CProgressDlg>([&](CProgressDlg* dialog) {
                fetchImage = Screenshot(*dialog);
                dialog->reject(); // Cancel
            });
            // Cancelling the progress window ends the fetch, so FetchPublishedKey gives false.
            QVERIFY(!FetchPublishedKey(&window, server.Url("delay/10/key.pub")));
            window.accept();
        });
        window.exec();
        QVERIFY(!reasonImage.isNull());
        QVERIFY(reasonImage.save(ScreenshotPath(QStringLiteral("message_with_reason.png"))));
        QVERIFY(!fetchImage.isNull());
        QVERIFY(fetchImage.save(ScreenshotPath(QStringLiteral("fetch_window.png"))));
    }

    // The warning over a destination's changed key: the URL's recorded key is the first key
    // pair's, and the key now fetched is the second's under the same GUID.
    void ScreenshotOfTheKeyChangeWarning()
    {
        CDataScope data;
        CKeyGenerator recorded;
        CKeyGenerator fetched;
        // Both pairs are generated first; the fetched pair then takes the recorded pair's GUID, so
        // the fetched key appears as a different key under the same GUID.
        QVERIFY(recorded.Generate() && fetched.Generate());
        const std::string url = "https://example.org/keys/bob.pub";
        fetched.GetKeyPair()->SetGuid(recorded.GetKeyPair()->GetGuid());
        // Records the first pair's key for the URL before the window opens.
        QVERIFY(CheckFetchedKey(url, *recorded.GetKeyPair())->Record(true));
        CPellmarDlg window;
        QImage warningImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                warningImage = Screenshot(*box);
                // Rejecting the warning refuses the new key, so AcceptFetchedKey gives false.
                box->reject();
            });
            QVERIFY(!AcceptFetchedKey(&window, "Bob", url, *fetched.GetKeyPair()));
            window.accept();
        });
        window.exec();
        QVERIFY(!warningImage.isNull());
        QVERIFY(warningImage.save(ScreenshotPath(QStringLiteral("key_change_warning.png"))));
    }

    // The window over a destination's recorded key, opened from the menu.
    void ScreenshotOfTheDestinationKeyWindow()
    {
        const std::string url = "https://example.org/keys/bob.pub";
        CDataScope data({{"Bob", url}});
        CKeyGenerator recorded;
        QVERIFY(recorded.Generate());
        // The key recorded here for Bob's URL is what the window opened from the menu below shows.
        QVERIFY(CheckFetchedKey(url, *recorded.GetKeyPair())->Record(false));
        CPellmarDlg window;
        QImage keyImage;
        WhenModal<CPellmarDlg>([&](CPellmarDlg* running) {
            WhenModal<CDestinationKeyDlg>([&](CDestinationKeyDlg* dialog) {
                keyImage = Screenshot(*dialog);
                dialog->reject();
            });
            // The entry is picked by position; the text check fails the test if the menu order
            // changes, before trigger runs.
            QAction* entry = running->findChild<QMenu*>()->actions().at(3);
            QCOMPARE(entry->text(), QStringLiteral("Destination &Key..."));
            entry->trigger();
            window.accept();
        });
        window.exec();
        QVERIFY(!keyImage.isNull());
        QVERIFY(keyImage.save(ScreenshotPath(QStringLiteral("destination_key_window.png"))));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot in turn; the moc include is
// needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
