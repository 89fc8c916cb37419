/*
 * Drives the main window from inside its own modal loop. Each test seeds the data folder through
 * CDataScope and runs the window with RunWindow. Inside the loop it selects rows, clicks buttons,
 * triggers menu entries or sends drag and drop events, and WhenModal callbacks answer any dialog a
 * step opens. After the loop, the destination list, a fresh load from disk and the dest.conf stamp
 * show whether anything was written and what. CMessageScript answers and records questions and
 * errors, except in tests that need a real QMessageBox. Decryption is queued by the window and
 * runs later, so the drop tests wait for the queue to empty.
 */
#include "app/string_table.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "ui/about_dlg.h"
#include "ui/destination_dlg.h"
#include "ui/help_dlg.h"
#include "ui/internet_setting_dlg.h"
#include "ui/key_manager_dlg.h"
#include "ui/pellmar_dlg.h"
#include "util/folder_paths.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// All five URLs point at port 1 on the loopback address, so no key can be fetched from them;
// adding or changing a destination then raises the keep-URL question that the tests answer through
// CMessageScript.
const CDataScope::Destinations kFive = {
    {"Alice", "http://127.0.0.1:1/alice.pub"}, {"Bob", "http://127.0.0.1:1/bob.pub"},
    {"Carol", "http://127.0.0.1:1/carol.pub"}, {"Dave", "http://127.0.0.1:1/dave.pub"},
    {"Erin", "http://127.0.0.1:1/erin.pub"},
};

// Runs the main window modally, as start-up does, with steps run inside its modal loop; the
// window is closed afterwards. Returns exec()'s result.
int RunWindow(CPellmarDlg& window, const std::function<void(CPellmarDlg*)>& steps)
{
    // Registered before exec, which blocks until the window's loop ends; the steps run once that
    // loop is up.
    WhenModal<CPellmarDlg>(steps);
    return window.exec();
}

// Fills the open destination dialog and presses OK. Should the dialog ask whether to keep a URL
// it cannot fetch a key from, the test's message script answers.
void EnterDestination(const QString& name, const QString& url)
{
    // Captures by value because the callback runs later, when the destination dialog appears,
    // after this function has returned and its reference arguments are gone.
    WhenModal<CDestinationDlg>([=](CDestinationDlg* dialog) {
        Field(*dialog, kIdDestinationName).setText(name);
        Field(*dialog, kIdDestinationUrl).setText(url);
        // OK may raise the keep-URL question before the dialog closes; the caller's message script
        // must already hold the answer.
        Click(*dialog, kIdOk);
    });
}

} // namespace

class PellmarDlgTest : public QObject {
    Q_OBJECT

private slots:
    void StartsWithTheDestinationsInOrderAndTheFirstSelected()
    {
        CDataScope data(kFive);
        CPellmarDlg window;
        // Before exec no active window is recorded; while the loop runs, the window records
        // itself.
        QCOMPARE(window.m_pActiveWnd, nullptr);
        RunWindow(window, [&](CPellmarDlg* running) {
            QCOMPARE(running, &window);
            // The rows follow the seeded order, and row 0 is the selected one.
            QCOMPARE(RowsOf(List(window)), data.Names());
            QCOMPARE(SelectedRowOf(List(window)), 0);
            QCOMPARE(window.m_pActiveWnd, &window);
            QVERIFY(window.acceptDrops());
            QVERIFY(!window.windowIcon().isNull());
            QCOMPARE(window.windowTitle(), QStringLiteral("Pellmar-Gate"));
            // Centred by its size; the frame, unknown before the window first shows, not counted.
            const QRect screen = window.screen()->geometry();
            const QSize size = window.size();
            // Example: on a 1920x1080 screen, a 400x300 window puts its frame's top-left at
            // (960-200, 540-150) = (760, 390).
            QCOMPARE(window.frameGeometry().topLeft(),
                     QPoint(screen.width() / 2 - size.width() / 2,
                            screen.height() / 2 - size.height() / 2));
            QVERIFY(QTest::qWaitForWindowActive(&window));
            // Keyboard focus starts in the list, which is why later tests send Escape and Return
            // to the list.
            QCOMPARE(QApplication::focusWidget(), &List(window));
        });
    }

    void EmptyListHasNoSelectionAndAnInsertGoesToRowZero()
    {
        CDataScope data;
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            QCOMPARE(List(window).count(), 0);
            // -1 stands for no selected row.
            QCOMPARE(SelectedRowOf(List(window)), -1);
            // With no selection the insert goes to row 0 and becomes the selected row.
            window.InsertDestination(CDestination("Zed", "http://z/k.pub"));
            QCOMPARE(RowsOf(List(window)), std::vector<std::string>({"Zed"}));
            QCOMPARE(SelectedRowOf(List(window)), 0);
        });
        QCOMPARE(data.Names(), std::vector<std::string>({"Zed"}));
        // The insert reached dest.conf, which now holds a NAME=Zed line.
        QVERIFY(StampOf(data.DestConfPath()).m_content.find("NAME=Zed") != std::string::npos);
    }

    void InsertGoesInFrontOfTheSelectedRowAndIsWritten()
    {
        CDataScope data(kFive);
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            // With row 2 selected, the insert takes row 2 and pushes Carol down to row 3; the new
            // entry stays selected.
            List(window).setCurrentRow(2);
            window.InsertDestination(CDestination("New", "http://n/k.pub"));
            QCOMPARE(SelectedRowOf(List(window)), 2);
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        const std::vector<std::string> expected = {"Alice", "Bob", "New", "Carol", "Dave", "Erin"};
        QCOMPARE(data.Names(), expected);
        // A list loaded fresh from the data folder shows the new order was written to disk, not
        // only kept in memory.
        CDestinationList fromFile;
        QVERIFY(fromFile.Load(g_szDataFolder));
        QCOMPARE(fromFile.GetCount(), 6);
        QCOMPARE(fromFile.GetAt(2)->GetName(), std::string("New"));
    }

    void AddThroughTheDialogInsertsAtTheSelection()
    {
        CDataScope data(kFive);
        CMessageScript script;
        // One Yes answers the question raised when the dialog's OK finds no key at the loopback
        // URL.
        script.Answer(QMessageBox::Yes); // keep the URL although no key can be fetched from it
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(1);
            // Registered before the Add click, which opens the destination dialog modally.
            EnterDestination(QStringLiteral("Frank"), QStringLiteral("http://127.0.0.1:1/f.pub"));
            Click(window, kIdAdd);
            // Frank went in front of Bob at row 1, so the selection stays on row 1 and now shows
            // Frank.
            QCOMPARE(SelectedRowOf(List(window)), 1);
            // Once the dialog has closed, the main window is the active one again.
            QCOMPARE(window.m_pActiveWnd, &window);
        });
        QCOMPARE(data.Names(),
                 std::vector<std::string>({"Alice", "Frank", "Bob", "Carol", "Dave", "Erin"}));
        QCOMPARE(data.List().GetAt(1)->GetUrl(), std::string("http://127.0.0.1:1/f.pub"));
    }

    void CancelledAddChangesNothing()
    {
        CDataScope data(kFive);
        // Stamp taken before the window runs; if it is equal afterwards, dest.conf was not
        // rewritten.
        const SFileStamp before = StampOf(data.DestConfPath());
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<CDestinationDlg>([](CDestinationDlg* dialog) {
                Field(*dialog, kIdDestinationName).setText(QStringLiteral("X"));
                // Escape cancels after a name was typed, so the typed text must not reach the
                // list.
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            Click(window, kIdAdd);
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        QCOMPARE(data.List().GetCount(), 5);
        QVERIFY(StampOf(data.DestConfPath()) == before);
    }

    void ModifyShowsTheEntryAndWritesNothingWhenUnchanged()
    {
        CDataScope data(kFive);
        CMessageScript script;
        // A Yes is ready in case OK asks about Dave's loopback URL.
        script.Answer(QMessageBox::Yes);
        const SFileStamp before = StampOf(data.DestConfPath());
        CPellmarDlg window;
        QString shownName;
        QString shownUrl;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(3);
            WhenModal<CDestinationDlg>([&](CDestinationDlg* dialog) {
                shownName = Field(*dialog, kIdDestinationName).text();
                shownUrl = Field(*dialog, kIdDestinationUrl).text();
                // OK without edits: the dialog was filled from row 3, so the entry is the same as
                // before.
                Click(*dialog, kIdOk);
            });
            Click(window, kIdModify);
            QCOMPARE(SelectedRowOf(List(window)), 3);
        });
        QCOMPARE(shownName, QStringLiteral("Dave"));
        QCOMPARE(shownUrl, QStringLiteral("http://127.0.0.1:1/dave.pub"));
        // An unchanged entry leaves dest.conf untouched.
        QVERIFY(StampOf(data.DestConfPath()) == before);
        QCOMPARE(data.List().GetCount(), 5);
    }

    void ModifyReplacesTheEntryAndItsRow()
    {
        CDataScope data(kFive);
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(1);
            // Row 1 is Bob; the dialog's fields are overwritten before OK.
            EnterDestination(QStringLiteral("Robert"), QStringLiteral("http://127.0.0.1:1/r.pub"));
            Click(window, kIdModify);
            QCOMPARE(RowsOf(List(window)), data.Names());
            QCOMPARE(SelectedRowOf(List(window)), 1);
        });
        QCOMPARE(data.List().GetAt(1)->GetName(), std::string("Robert"));
        QCOMPARE(data.List().GetAt(1)->GetUrl(), std::string("http://127.0.0.1:1/r.pub"));
        // The replacement was written to dest.conf as well as into the list.
        QVERIFY(StampOf(data.DestConfPath()).m_content.find("NAME=Robert") != std::string::npos);
    }

    void ModifyAndDeleteWithoutASelectionDoNothing()
    {
        CDataScope data(kFive);
        CMessageScript script;
        const SFileStamp before = StampOf(data.DestConfPath());
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            // With no selected row, every button below must do nothing.
            List(window).clearSelection();
            // WhenModal is not armed here, so an unexpected dialog would block the loop.
            Click(window, kIdModify); // a destination dialog would stop the test: none may come
            Click(window, kIdDelete);
            Click(window, kIdUpper);
            Click(window, kIdLower);
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        // Nor was there a question or an error.
        QVERIFY(script.Shown().isEmpty());
        QVERIFY(StampOf(data.DestConfPath()) == before);
    }

    void DeleteAsksWithTheNameAndNoKeepsTheEntry()
    {
        CDataScope data(kFive);
        CMessageScript script;
        // No declines the delete.
        script.Answer(QMessageBox::No);
        const SFileStamp before = StampOf(data.DestConfPath());
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(2);
            Click(window, kIdDelete);
            // Declining keeps the selection where it was.
            QCOMPARE(SelectedRowOf(List(window)), 2);
        });
        QCOMPARE(script.ShownIds(), QList<int>({kIdsDeleteDestination}));
        // The question names the selected entry, Carol at row 2.
        QCOMPARE(script.Shown()[0].m_text,
                 QStringLiteral("Are you sure to delete destination Carol?"));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Question);
        QCOMPARE(data.List().GetCount(), 5);
        QVERIFY(StampOf(data.DestConfPath()) == before);
    }

    // The shared AddRowDeletionCases helper supplies the count, row and selectedAfter columns
    // fetched below.
    void DeleteSelectsTheRowAboveOrTheNewFirstRow_data() { AddRowDeletionCases(); }

    void DeleteSelectsTheRowAboveOrTheNewFirstRow()
    {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(int, selectedAfter);
        // Seeds the first count entries of kFive; count 3, for example, gives Alice, Bob and
        // Carol.
        CDataScope data(CDataScope::Destinations(kFive.begin(), kFive.begin() + count));
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(row);
            Click(window, kIdDelete);
            QCOMPARE(SelectedRowOf(List(window)), selectedAfter);
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        QCOMPARE(data.List().GetCount(), count - 1);
        // The scope was seeded from the front of kFive, so row r holds kFive[r].
        const std::string deleted = kFive[static_cast<std::size_t>(row)].first;
        // The trailing \r ties the match to the end of the name field, so a name that another name
        // starts with does not count.
        QVERIFY(StampOf(data.DestConfPath()).m_content.find("NAME=" + deleted + "\r") ==
                std::string::npos);
    }

    // The same through a real message box.
    void DeleteAsksInAQuestionBox()
    {
        CDataScope data(kFive);
        CPellmarDlg window;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(1);
            // Without a CMessageScript the delete shows a real box, which this callback reads and
            // answers.
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                icon = box->icon();
                // While the box is open it is the recorded active window.
                QCOMPARE(window.m_pActiveWnd, box);
                box->button(QMessageBox::Yes)->click();
            });
            Click(window, kIdDelete);
        });
        QCOMPARE(text, QStringLiteral("Are you sure to delete destination Bob?"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(data.Names(), std::vector<std::string>({"Alice", "Carol", "Dave", "Erin"}));
    }

    // Names come from other people: markup in one is shown as the characters it is made of.
    void NameLikeMarkupIsShownAsPlainTextInTheQuestion()
    {
        // Markup that would show bold text and load an image if the box read it as rich text.
        const std::string name = R"(<b>x</b><img src="/etc/passwd">)";
        CDataScope data({{name, "http://127.0.0.1:1/x.pub"}});
        CPellmarDlg window;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QList<Qt::TextFormat> labelFormats;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                format = box->textFormat();
                // The box shows its text through a child label, and every label with that text
                // must be plain text too.
                for (const QLabel* label : box->findChildren<QLabel*>())
                    if (label->text() == text)
                        labelFormats << label->textFormat();
                // No keeps the entry; only the question's form is under test.
                box->button(QMessageBox::No)->click();
            });
            Click(window, kIdDelete);
        });
        QCOMPARE(text, QStringLiteral("Are you sure to delete destination ") +
                           QString::fromStdString(name) + u'?');
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(labelFormats, QList<Qt::TextFormat>({Qt::PlainText}));
    }

    void UpperOnTheFirstRowAndLowerOnTheLastWriteNothing()
    {
        CDataScope data(kFive);
        const SFileStamp before = StampOf(data.DestConfPath());
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            // Upper on row 0 and Lower on row 4, the last of five, leave both the selection and
            // the order as they were.
            List(window).setCurrentRow(0);
            Click(window, kIdUpper);
            QCOMPARE(SelectedRowOf(List(window)), 0);
            List(window).setCurrentRow(4);
            Click(window, kIdLower);
            QCOMPARE(SelectedRowOf(List(window)), 4);
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        // A move that does nothing writes nothing.
        QVERIFY(StampOf(data.DestConfPath()) == before);
    }

    void UpperAndLowerMoveTheSelectedEntryAndWriteTheList()
    {
        CDataScope data(kFive);
        CPellmarDlg window;
        RunWindow(window, [&](CPellmarDlg*) {
            List(window).setCurrentRow(1);
            // Bob moves from row 1 to row 0 and the selection goes with him.
            Click(window, kIdUpper);
            QCOMPARE(SelectedRowOf(List(window)), 0);
            // The button is still enabled after the entry reached row 0.
            QVERIFY(window.Control<QPushButton>(kIdUpper)->isEnabled());
            List(window).setCurrentRow(2);
            // Carol moves from row 2 to row 3, and Dave takes row 2.
            Click(window, kIdLower);
            QCOMPARE(SelectedRowOf(List(window)), 3);
            QVERIFY(window.Control<QPushButton>(kIdLower)->isEnabled());
            QCOMPARE(RowsOf(List(window)), data.Names());
        });
        // The result of both moves: Bob and Alice swapped, Carol and Dave swapped, Erin unchanged.
        const std::vector<std::string> expected = {"Bob", "Alice", "Dave", "Carol", "Erin"};
        QCOMPARE(data.Names(), expected);
        CDestinationList fromFile;
        QVERIFY(fromFile.Load(g_szDataFolder));
        QCOMPARE(fromFile.GetAt(0)->GetName(), std::string("Bob"));
        QCOMPARE(fromFile.GetAt(3)->GetName(), std::string("Carol"));
    }

    void TheMenuCarriesTheWindowMenuEntriesInOrder()
    {
        CDataScope data;
        CPellmarDlg window;
        QStringList entries;
        RunWindow(window, [&](CPellmarDlg*) {
            const QList<QMenu*> menus = window.findChildren<QMenu*>();
            // Exactly one menu exists; its actions are read in order, with each separator written
            // as "-".
            QCOMPARE(menus.size(), 1);
            for (QAction* action : menus.first()->actions())
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        });
        QCOMPARE(entries,
                 QStringList({QStringLiteral("&Decrypt..."), QStringLiteral("&Key Management..."),
                              QStringLiteral("&Internet Settings..."),
                              QStringLiteral("Destination &Key..."), QStringLiteral("-"),
                              QStringLiteral("&About Pellmar-Gate...")}));
    }

    void AboutRunsModallyAsTheActiveWindow()
    {
        CDataScope data;
        CPellmarDlg window;
        QStringList texts;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<CAboutDlg>([&](CAboutDlg* about) {
                // While About is open it is the recorded active window.
                QCOMPARE(window.m_pActiveWnd, about);
                QCOMPARE(about->windowTitle(), QStringLiteral("Version of Pellmar-Gate"));
                for (QLabel* label : about->findChildren<QLabel*>())
                    texts << label->text();
                // Return presses the default button, so the dialog closes accepted.
                QTest::keyClick(about, Qt::Key_Return); // the default button, OK
            });
            // Index 5 is About, with the separator at 4 counted.
            MenuAction(window, 5)->trigger();
            QCOMPARE(window.m_pActiveWnd, &window);
        });
        // The first label's text is empty.
        QCOMPARE(texts,
                 QStringList({QString(), QStringLiteral("Pellmar-Gate Version 1.0.0.2"),
                              QStringLiteral("RSA && AES key generator powered by OpenSSL")}));
    }

    // Key Management and Internet Settings each run their dialog modally as the active window;
    // afterwards the main window is the active one again.
    void KeyManagementAndInternetSettingsRunTheirDialogs()
    {
        CDataScope data;
        CMessageScript script;
        CPellmarDlg window;
        QStringList titles;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<CKeyManagerDlg>([&](CKeyManagerDlg* dialog) {
                // A title is recorded only if the dialog is the active window, so a missing title
                // shows the active-window record was wrong.
                if (window.m_pActiveWnd == dialog)
                    titles << dialog->windowTitle();
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            // Index 1 is Key Management; index 2 below is Internet Settings.
            MenuAction(window, 1)->trigger();
            QCOMPARE(window.m_pActiveWnd, &window);
            WhenModal<CInternetSettingDlg>([&](CInternetSettingDlg* dialog) {
                if (window.m_pActiveWnd == dialog)
                    titles << dialog->windowTitle();
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            MenuAction(window, 2)->trigger();
            QCOMPARE(window.m_pActiveWnd, &window);
        });
        QCOMPARE(titles, QStringList({QStringLiteral("Key Pair Management"),
                                      QStringLiteral("Internet settings")}));
        // Opening and cancelling either dialog shows no message.
        QCOMPARE(script.Shown().size(), 0);
    }

    void HelpOpensTheGuide()
    {
        CDataScope data;
        CPellmarDlg window;
        bool shown = false;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<CHelpDlg>([&](CHelpDlg* help) {
                // Recorded inside the callback, since it can only be checked while the help dialog
                // is open.
                shown = window.m_pActiveWnd == help;
                QTest::keyClick(help, Qt::Key_Escape);
            });
            Click(window, kIdHelp);
        });
        QVERIFY(shown);
    }

    void ExitEscapeAndEnterInTheListEndTheLoop()
    {
        CDataScope data(kFive);
        {
            CPellmarDlg window;
            // Exit ends the loop as accepted; Escape in the list rejects it, and Return in the
            // list accepts it. Each case needs a new window because exec has already returned on
            // the previous one.
            QCOMPARE(RunWindow(window, [&](CPellmarDlg*) { Click(window, kIdExit); }),
                     int(QDialog::Accepted));
        }
        {
            CPellmarDlg window;
            QCOMPARE(
                RunWindow(window,
                          [&](CPellmarDlg*) { QTest::keyClick(&List(window), Qt::Key_Escape); }),
                int(QDialog::Rejected));
        }
        {
            CPellmarDlg window;
            QCOMPARE(
                RunWindow(window,
                          [&](CPellmarDlg*) { QTest::keyClick(&List(window), Qt::Key_Return); }),
                int(QDialog::Accepted));
        }
    }

    // Only the first of several dropped files is handed to the decryption.
    void DroppedFilesGoToTheDecryptionFirstOnly()
    {
        CDataScope data;
        CMessageScript script;
        QTemporaryDir folder;
        QList<QUrl> urls;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QFile file(folder.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Content that is not a container, so each decryption fails at once with a message.
            file.write("not a container");
            urls << QUrl::fromLocalFile(file.fileName());
        }
        CPellmarDlg window;
        bool acceptedLocal = false;
        bool acceptedRemote = true;
        RunWindow(window, [&](CPellmarDlg*) {
            // An https URL is no local file, so the drag is refused.
            acceptedRemote = Drag(window, {QUrl(QStringLiteral("https://example.org/x.enp"))});
            acceptedLocal = Drag(window, urls);
            // Drop waits until the queue is empty, so the single message below stands for one
            // decryption, although three files were dropped.
            Drop(window, urls);
        });
        QVERIFY(!acceptedRemote);
        QVERIFY(acceptedLocal);
        QCOMPARE(script.Shown().size(), 1);
    }

    // The drop is answered before the decryption begins: the program the file came from does not
    // wait for the decryption's dialogs.
    void DropIsAnsweredBeforeTheDecryptionRuns()
    {
        CDataScope data;
        CMessageScript script;
        QTemporaryDir folder;
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(NoContainer(folder, "a.txt"))});
        CPellmarDlg window;
        bool accepted = false;
        qsizetype shownAtTheAnswer = -1;
        RunWindow(window, [&](CPellmarDlg*) {
            QVERIFY(Drag(window, files.urls()));
            // sendEvent delivers the event synchronously, so the drop has been answered by the
            // time it returns.
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(&window, &drop);
            accepted = drop.isAccepted();
            // Counted right after the answer: with no message yet, decryption did not run inside
            // the drop handler.
            shownAtTheAnswer = script.Shown().size();
            // QTRY keeps the event loop running until the queued decryption reports that it cannot
            // decrypt.
            QTRY_COMPARE(script.ShownIds(), QList<int>({kIdsCannotDecrypt}));
        });
        QVERIFY(accepted);
        QCOMPARE(shownAtTheAnswer, 0);
    }

    // Files queued while a modal window of the program is open wait until it has closed, then are
    // decrypted one after the other.
    void QueuedFilesWaitForTheModalWindowThenRun()
    {
        CDataScope data;
        CMessageScript script;
        QTemporaryDir folder;
        // Both files fail at once, each with one message, which keeps the count below exact.
        const QStringList paths = {NoContainer(folder, "a.txt"), NoContainer(folder, "b.txt")};
        CPellmarDlg window;
        qsizetype shownWhileOpen = -1;
        bool queuedWhileOpen = false;
        RunWindow(window, [&](CPellmarDlg*) {
            WhenModal<CAboutDlg>([&](CAboutDlg* about) {
                // Both are queued while the About dialog is modal.
                window.QueueDecryptions({QFile::encodeName(paths[0]).toStdString()});
                window.QueueDecryptions({QFile::encodeName(paths[1]).toStdString()});
                // Long enough for the queue to have been looked at several times.
                QTest::qWait(300);
                // No message during the wait, and both files are still queued.
                shownWhileOpen = script.Shown().size();
                queuedWhileOpen = window.HasQueuedDecryptions();
                // Closing the dialog lets the queue run: both files in turn, giving two messages.
                about->accept();
            });
            MenuAction(window, 5)->trigger();
            QTRY_COMPARE(script.ShownIds(), QList<int>({kIdsCannotDecrypt, kIdsCannotDecrypt}));
        });
        QCOMPARE(shownWhileOpen, 0);
        QVERIFY(queuedWhileOpen);
        QVERIFY(!window.HasQueuedDecryptions());
    }

    void BringToFrontRestoresTheWindowAndActivatesTheModalOnTop()
    {
        CDataScope data;
        CPellmarDlg window;
        bool restored = false;
        bool aboutActive = false;
        RunWindow(window, [&](CPellmarDlg*) {
            window.showMinimized();
            // Called directly, as a signal from a second start would; it must undo the minimize.
            window.OnBringToFront();
            restored = !window.isMinimized();
            WhenModal<CAboutDlg>([&](CAboutDlg* about) {
                // With About on top, bringing the program to the front must activate the dialog,
                // not the main window.
                window.OnBringToFront();
                // Activation comes later from the window system, so the test waits for it.
                aboutActive =
                    QTest::qWaitFor([&] { return QApplication::activeWindow() == about; });
            });
            MenuAction(window, 5)->trigger();
        });
        QVERIFY(restored);
        QVERIFY(aboutActive);
    }

private:
    static QAction* MenuAction(const CPellmarDlg& window, int index)
    {
        // Indexes the single menu's actions, separators counted: 1 Key Management, 2 Internet
        // Settings, 5 About.
        return window.findChild<QMenu*>()->actions().at(index);
    }

    // Sends a drag entering the window with urls; true when the window accepts it.
    static bool Drag(CPellmarDlg& window, const QList<QUrl>& urls)
    {
        // The event only points at this mime data, and both live on this stack frame.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        return enter.isAccepted();
    }

    // Drops urls on the window and waits until the decryption it queued has run.
    static void Drop(CPellmarDlg& window, const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QVERIFY(drop.isAccepted());
        // The drop only queues the decryption, so the test waits until the queue is empty.
        QTRY_VERIFY(!window.HasQueuedDecryptions());
    }

    // A file that is no container: its decryption fails at once with message 146.
    static QString NoContainer(const QTemporaryDir& folder, const char* name)
    {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        // An empty path comes back when the file cannot be made or written.
        if (!file.open(QIODevice::WriteOnly) || file.write("not a container") <= 0)
            return {};
        return file.fileName();
    }
};

QTEST_MAIN(PellmarDlgTest)
#include "pellmar_dlg_test.moc"
