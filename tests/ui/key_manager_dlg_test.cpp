/*
 * Drives the key pair management dialog through its modal loop with scripted steps, then checks
 * that the list widget's rows, the repository's key pair list and keys.conf still agree. Every
 * test slot gets a fresh CDataScope from init, which cleanup drops again. Each slot registers
 * numbered key pairs through RegisterKeyPairs and hands the dialog to RunDialog, which arms
 * WhenModal before RunModal so the steps run once the dialog's loop is going. Message boxes are
 * answered by a CMessageScript set up before the run or by a nested WhenModal inside the steps.
 * Files are judged by stamps taken before the run.
 */
#include "app/string_table.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/dialog_watch.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "support/own_key_pairs.h"
#include "support/scratch_folder.h"
#include "ui/active_window_scope.h"
#include "ui/key_creator_dialog.h"
#include "ui/key_manager_dlg.h"
#include "ui/key_property_dialog.h"
#include "ui/pellmar_dlg.h"
#include "util/folder_paths.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace {

// The key pairs most tests start with, in list order.
const std::vector<std::string> kFive = {"Alice", "Bob", "Carol", "Dave", "Erin"};

// Registers the names as key pairs 1, 2, ... in order; gives their file names.
std::vector<std::string> RegisterKeyPairs(const std::vector<std::string>& names)
{
    // The i-th name gets number i + 1, so names and files line up by index: for kFive, files[2] is
    // Carol's file, registered as number 3.
    std::vector<std::string> files;
    for (std::size_t i = 0; i < names.size(); ++i)
        files.push_back(RegisterNumberedKeyPair(names[i], static_cast<int>(i) + 1));
    // File names come back in registration order; an empty names list registers nothing and gives
    // an empty vector.
    return files;
}

// Runs the dialog modally, as the main window's menu does, with steps run inside its modal loop;
// the dialog is closed afterwards. Returns exec()'s result.
int RunDialog(CKeyManagerDlg& dialog, const std::function<void(CKeyManagerDlg*)>& steps)
{
    // WhenModal has to be armed first, because RunModal enters the dialog's loop and returns only
    // when that loop ends; the steps can only run from inside it.
    WhenModal<CKeyManagerDlg>(steps);
    // This is what the dialog's exec() returned, which ExitAndEscapeEndTheDialog compares with
    // Accepted and Rejected.
    return RunModal(dialog);
}

} // namespace

// QtTest runs each private slot as a test, with init before it and cleanup after it; each _data
// slot supplies the rows for the slot of the same name without the suffix.
class KeyManagerDlgTest : public QObject {
    Q_OBJECT

private slots:
    // A new data scope for each test, so no test sees another's registrations or keys.conf.
    void init() { m_pData = std::make_unique<CDataScope>(); }
    // The scope ends here, before the next init makes another one.
    void cleanup() { m_pData.reset(); }

    void StartsWithTheKeyPairsInOrderAndTheFirstSelected()
    {
        RegisterKeyPairs(kFive);
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Key Pair Management"));
            // Rows follow registration order, Alice at row 0 through Erin at row 4.
            QCOMPARE(RowsOf(List(dialog)), kFive);
            QCOMPARE(SelectedRowOf(List(dialog)), 0);
            // Focus is only checked once the window is active, since the application's focus
            // widget is unset before then.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(QApplication::focusWidget(), &List(dialog));
        });
    }

    void EmptyListHasNoSelectionAndANewPairGoesToRowZero()
    {
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            QCOMPARE(List(dialog).count(), 0);
            QCOMPARE(SelectedRowOf(List(dialog)), -1);
            // With no rows and no selection, the added entry takes row 0 and becomes the
            // selection.
            dialog.AddKeyPairEntry("Zed", NumberedGuid(9) + ".key");
            QCOMPARE(RowsOf(List(dialog)), std::vector<std::string>({"Zed"}));
            QCOMPARE(SelectedRowOf(List(dialog)), 0);
        });
        // A keys.conf entry is the name and the file name joined by one space.
        const std::vector<std::string> expected = {"Zed " + NumberedGuid(9) + ".key"};
        QCOMPARE(KeysConfEntries(), expected);
    }

    void NewPairGoesInFrontOfTheSelectedRowAndIsWritten()
    {
        const std::vector<std::string> files = RegisterKeyPairs(kFive);
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            // Row 2 is Carol; the new entry goes in front of her, so it takes row 2 and Carol
            // moves to row 3, as the expected list below shows.
            List(dialog).setCurrentRow(2);
            dialog.AddKeyPairEntry("New", NumberedGuid(9) + ".key");
            QCOMPARE(SelectedRowOf(List(dialog)), 2);
            // Compared with the repository's names after the insert, so rows and entries stay one
            // for one.
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
        });
        const std::vector<std::string> expected = {
            "Alice " + files[0], "Bob " + files[1],  "New " + NumberedGuid(9) + ".key",
            "Carol " + files[2], "Dave " + files[3], "Erin " + files[4]};
        // The in-memory list and the file on disk must both hold the new order.
        QCOMPARE(KeyPairEntries(), expected);
        QCOMPARE(KeysConfEntries(), expected);
    }

    // An entry that cannot be written to keys.conf is taken out of the list again and gets no
    // row: rows and entries stay one for one, and the file is as it was.
    void NewPairWhoseSaveFailsAddsNoRowAndLeavesTheList_data()
    {
        // withoutTempFolder removes the temp folder around the add; the other row keeps the folder
        // and uses a name with a line break.
        QTest::addColumn<bool>("withoutTempFolder");
        QTest::addColumn<QString>("name");
        QTest::newRow("temp folder gone") << true << QStringLiteral("New");
        QTest::newRow("name with a line break") << false << QStringLiteral("New\nLine");
    }

    void NewPairWhoseSaveFailsAddsNoRowAndLeavesTheList()
    {
        QFETCH(bool, withoutTempFolder);
        QFETCH(QString, name);
        RegisterKeyPairs(kFive);
        // Snapshots of the list and of keys.conf are taken before the dialog so the checks after
        // it can compare against them.
        const std::vector<std::string> before = KeyPairEntries();
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CMessageScript script;
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(2);
            const QString tempFolder = QString::fromStdString(g_szTempFolder);
            // The folder is removed only around the add call and made again right after it, so the
            // rest of the run finds it.
            if (withoutTempFolder)
                QVERIFY(QDir(tempFolder).removeRecursively());
            dialog.AddKeyPairEntry(name.toStdString(), NumberedGuid(9) + ".key");
            if (withoutTempFolder)
                QVERIFY(QDir().mkpath(tempFolder));
            // Still the five rows with row 2 selected: the failed add left no row behind.
            QCOMPARE(RowsOf(List(dialog)), kFive);
            QCOMPARE(SelectedRowOf(List(dialog)), 2);
        });
        QCOMPARE(KeyPairEntries(), before);
        // (Taking the entry out saves the list again; where that works, the file is rewritten
        // with what it held.)
        QCOMPARE(StampOf(KeysConfPath()).m_content, keysConf.m_content);
        // The failed save shows no message at all.
        QCOMPARE(script.Shown().size(), 0);
        // The pairs' files are all still there: taking the entry out deleted no key pair file.
        QCOMPARE(EntriesOf(g_szKeysFolder).size(), kFive.size());
    }

    // The rows come from AddRowDeletionCases, which supplies the count, row and selectedAfter
    // columns fetched below.
    void DeleteRemovesEntryRowAndKeyPairFileAndSelectsTheRowAbove_data() { AddRowDeletionCases(); }

    void DeleteRemovesEntryRowAndKeyPairFileAndSelectsTheRowAbove()
    {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(int, selectedAfter);
        // Only the first count names of kFive are registered.
        const std::vector<std::string> files =
            RegisterKeyPairs(std::vector<std::string>(kFive.begin(), kFive.begin() + count));
        // Copied before the run because the deleted entry's file name is needed after the entry is
        // gone.
        const std::string deletedFile = files[static_cast<std::size_t>(row)];
        CMessageScript script;
        // The delete question gets Yes from the script.
        script.Answer(QMessageBox::Yes);
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(row);
            Click(dialog, kIdDelete);
            QCOMPARE(SelectedRowOf(List(dialog)), selectedAfter);
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
        });
        // Exactly one message was shown, and it was the delete question.
        QCOMPARE(script.ShownIds(), QList<int>({kIdsDeleteKeyPair}));
        QCOMPARE(KeyPairNames().size(), static_cast<std::size_t>(count - 1));
        QVERIFY(!PathExists(g_szKeysFolder + deletedFile));
        // One file fewer in the keys folder: only the deleted pair's file went.
        QCOMPARE(EntriesOf(g_szKeysFolder).size(), static_cast<std::size_t>(count - 1));
        QCOMPARE(KeysConfEntries(), KeyPairEntries());
    }

    // The question names the key pair; No keeps everything, and so does a stray Enter: deleting
    // destroys the private key for good, so No is the default button.
    void DeleteAsksInAQuestionBoxAndNoKeepsThePair_data()
    {
        // With enter set, Return is pressed in the box, so the result depends on No being the
        // default button; otherwise No is clicked.
        QTest::addColumn<bool>("enter");
        QTest::newRow("No clicked") << false;
        QTest::newRow("Enter pressed") << true;
    }

    void DeleteAsksInAQuestionBoxAndNoKeepsThePair()
    {
        QFETCH(bool, enter);
        const std::vector<std::string> files = RegisterKeyPairs(kFive);
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CPellmarDlg mainWindow;
        // The main window is the parent so that its m_pActiveWnd can be checked while the box runs
        // and after it closes.
        CKeyManagerDlg dialog(&mainWindow);
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool active = false;
        bool noIsDefault = false;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(1);
            // Armed inside the steps, before the click, so it catches the box that the Delete
            // click opens.
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                icon = box->icon();
                // Taken while the box is open: the main window's active window must be the box
                // itself.
                active = mainWindow.m_pActiveWnd == box;
                noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
                if (enter)
                    QTest::keyClick(box, Qt::Key_Return);
                else
                    box->button(QMessageBox::No)->click();
            });
            Click(dialog, kIdDelete);
            // Once the box has closed, the active window is the manager dialog again.
            QCOMPARE(mainWindow.m_pActiveWnd, &dialog);
            QCOMPARE(RowsOf(List(dialog)), kFive);
            QCOMPARE(SelectedRowOf(List(dialog)), 1);
        });
        // Row 1 is Bob, so the question names Bob.
        QCOMPARE(text, QStringLiteral("Are you sure to delete key pair Bob?"));
        QCOMPARE(icon, QMessageBox::Question);
        QVERIFY(active);
        QVERIFY(noIsDefault);
        QCOMPARE(KeyPairNames(), kFive);
        QVERIFY(PathExists(g_szKeysFolder + files[1]));
        // The full stamp matches, so keys.conf was not rewritten at all.
        QVERIFY(StampOf(KeysConfPath()) == keysConf);
    }

    // A key pair file without write permission goes all the same; one that is already gone is no
    // obstacle to removing its entry.
    void DeleteOfAReadOnlyOrMissingKeyPairFileRemovesTheEntry_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("read-only") << false;
        QTest::newRow("missing") << true;
    }

    void DeleteOfAReadOnlyOrMissingKeyPairFileRemovesTheEntry()
    {
        QFETCH(bool, missing);
        const std::vector<std::string> files = RegisterKeyPairs(kFive);
        // Row 2's file, which belongs to Carol.
        const std::string path = g_szKeysFolder + files[2];
        if (missing)
            QCOMPARE(::unlink(path.c_str()), 0);
        else
            QCOMPARE(::chmod(path.c_str(), 0400), 0);
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(2);
            Click(dialog, kIdDelete);
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
            // After the delete of row 2, row 1 (Bob) is selected.
            QCOMPARE(SelectedRowOf(List(dialog)), 1);
        });
        QCOMPARE(KeyPairNames(), std::vector<std::string>({"Alice", "Bob", "Dave", "Erin"}));
        QCOMPARE(KeysConfEntries(), KeyPairEntries());
        // In both rows the path is gone afterwards.
        QVERIFY(!PathExists(path));
    }

    // keys.conf of a copied data folder may name a file outside the keys folder; Delete removes
    // the entry and nothing else (it once unlinked the file the entry named).
    void DeleteOfAnEntryNamingAFileOutsideTheKeysFolderKeepsThatFile()
    {
        RegisterKeyPairs({"Alice"});
        // A file in the data folder that no key pair registration made; the entry below names it
        // by a path that starts with "..".
        const std::string outside = g_szDataFolder + "outside.key";
        WriteWholeFile(outside, "the user's own file");
        CKeyPairList& keyPairs = *GetRepository()->m_pKeyPairList;
        // Inserted at index 1, after Alice, straight into the repository's list rather than
        // through the dialog.
        QVERIFY(keyPairs.InsertAt(1, CKeyPairOfConf("Odd", "../outside.key")));
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(1);
            Click(dialog, kIdDelete);
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
        });
        QCOMPARE(KeyPairNames(), std::vector<std::string>({"Alice"}));
        // The named file's content is exactly as written above.
        QCOMPARE(ReadWholeFile(outside), std::string("the user's own file"));
    }

    // A key pair file that cannot be deleted keeps its entry and its row, silently.
    void DeleteOfAKeyPairFileThatCannotBeDeletedKeepsEntryAndRow()
    {
        const std::vector<std::string> files = RegisterKeyPairs(kFive);
        const std::string path = g_szKeysFolder + files[3];
        const SFileStamp keysConf = StampOf(KeysConfPath());
        const std::string content = StampOf(path).m_content;
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        CKeyManagerDlg dialog;
        {
            // The dialog runs only while locked is in scope; if it could not be set, the test is
            // skipped instead of run.
            const CImmutableScope locked(path);
            if (!locked.IsSet())
                QSKIP("files cannot be made immutable here");
            RunDialog(dialog, [&](CKeyManagerDlg*) {
                List(dialog).setCurrentRow(3);
                Click(dialog, kIdDelete);
                QCOMPARE(RowsOf(List(dialog)), kFive);
                // Row 3 (Dave) stays selected, as nothing was removed.
                QCOMPARE(SelectedRowOf(List(dialog)), 3);
            });
        }
        // The question was still asked and answered Yes; the failure after it adds no message.
        QCOMPARE(script.ShownIds(), QList<int>({kIdsDeleteKeyPair}));
        QCOMPARE(KeyPairNames(), kFive);
        QVERIFY(StampOf(KeysConfPath()) == keysConf);
        // The key pair file keeps its bytes.
        QCOMPARE(StampOf(path).m_content, content);
    }

    void CommandsWithoutASelectionDoNothing()
    {
        RegisterKeyPairs(kFive);
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CMessageScript script;
        CKeyManagerDlg dialog;
        int opened = -1;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            // clearSelection leaves the current item in place, so the current item is also set to
            // null and no row counts as selected.
            List(dialog).clearSelection();
            List(dialog).setCurrentItem(nullptr);
            // The watch counts the QDialog windows opened while it lives.
            const CDialogWatch<QDialog> watch;
            // The four commands that act on the selected row, each clicked once.
            for (int id : {kIdDelete, kIdKeyProperty, kIdUpper, kIdLower})
                Click(dialog, id);
            QTest::qWait(50); // a dialog opened by a click would show by now
            opened = watch.Count();
            QCOMPARE(RowsOf(List(dialog)), kFive);
            QCOMPARE(SelectedRowOf(List(dialog)), -1);
        });
        // Checked after the run: no command opened a dialog.
        QCOMPARE(opened, 0);
        QCOMPARE(script.Shown().size(), 0);
        QVERIFY(StampOf(KeysConfPath()) == keysConf);
    }

    void UpperOnTheFirstRowAndLowerOnTheLastWriteNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::newRow("Upper on row 0") << 0 << kIdUpper;
        // Row 4 is the last of the five rows.
        QTest::newRow("Lower on the last row") << 4 << kIdLower;
    }

    void UpperOnTheFirstRowAndLowerOnTheLastWriteNothing()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        RegisterKeyPairs(kFive);
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(row);
            Click(dialog, button);
            QCOMPARE(SelectedRowOf(List(dialog)), row);
            QCOMPARE(RowsOf(List(dialog)), kFive);
        });
        QCOMPARE(KeyPairNames(), kFive);
        // Neither the list nor keys.conf changed, since nothing could move.
        QVERIFY(StampOf(KeysConfPath()) == keysConf);
    }

    void UpperAndLowerMoveTheSelectedPairAndWriteTheList_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QStringList>("order");
        // Upper on row 1 swaps Bob and Alice and selects row 0; Lower on row 3 swaps Dave and Erin
        // and selects row 4.
        QTest::newRow("Upper on row 1")
            << 1 << kIdUpper << 0 << QStringList({"Bob", "Alice", "Carol", "Dave", "Erin"});
        QTest::newRow("Upper on the last row")
            << 4 << kIdUpper << 3 << QStringList({"Alice", "Bob", "Carol", "Erin", "Dave"});
        QTest::newRow("Lower on row 0")
            << 0 << kIdLower << 1 << QStringList({"Bob", "Alice", "Carol", "Dave", "Erin"});
        QTest::newRow("Lower on row 3")
            << 3 << kIdLower << 4 << QStringList({"Alice", "Bob", "Carol", "Erin", "Dave"});
    }

    void UpperAndLowerMoveTheSelectedPairAndWriteTheList()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(int, selectedAfter);
        QFETCH(QStringList, order);
        RegisterKeyPairs(kFive);
        const std::vector<std::string> before = KeyPairEntries();
        CKeyManagerDlg dialog;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            // The window has to be active before the button can take focus.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            List(dialog).setCurrentRow(row);
            dialog.Control<QPushButton>(button)->setFocus();
            // Pressed with Space while focused, so the checks below show that the button keeps
            // focus and stays enabled after the move, even when the pair ends on row 0 or row 4.
            QTest::keyClick(dialog.Control<QPushButton>(button), Qt::Key_Space);
            QCOMPARE(SelectedRowOf(List(dialog)), selectedAfter);
            QVERIFY(dialog.Control<QPushButton>(button)->isEnabled());
            QVERIFY(dialog.Control<QPushButton>(button)->hasFocus());
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
        });
        std::vector<std::string> expected;
        for (const QString& name : order)
            expected.push_back(name.toStdString());
        QCOMPARE(KeyPairNames(), expected);
        // Each entry moved with its file name.
        std::vector<std::string> entries = KeyPairEntries();
        std::vector<std::string> sortedBefore = before;
        std::sort(entries.begin(), entries.end());
        std::sort(sortedBefore.begin(), sortedBefore.end());
        // Sorting both sides compares the sets of "name file" entries, so a move can only have
        // changed the order, never which file goes with a name.
        QCOMPARE(entries, sortedBefore);
        QCOMPARE(KeysConfEntries(), KeyPairEntries());
    }

    // Property opens the property dialog on the selected pair, entered as the active window;
    // a changed name after OK renames the entry, keeping its file.
    void PropertyRenamesAfterOk_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<bool>("written");
        // The same text counts as unchanged, so keys.conf is not rewritten.
        QTest::newRow("same text") << QStringLiteral("Carol") << true << false;
        // Letter case counts as a change, so CAROL is written.
        QTest::newRow("other letter case") << QStringLiteral("CAROL") << true << true;
        QTest::newRow("new name") << QStringLiteral("Caroline") << true << true;
        // An empty name is accepted and written as well.
        QTest::newRow("empty name") << QString() << true << true;
        // A name that another pair already has is accepted too.
        QTest::newRow("name of another pair") << QStringLiteral("Alice") << true << true;
        QTest::newRow("cancelled") << QStringLiteral("Caroline") << false << false;
    }

    void PropertyRenamesAfterOk()
    {
        QFETCH(QString, newName);
        QFETCH(bool, pressOk);
        QFETCH(bool, written);
        const std::vector<std::string> files = RegisterKeyPairs(kFive);
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CPellmarDlg mainWindow;
        CKeyManagerDlg dialog(&mainWindow);
        QString shownName;
        QString shownDate;
        bool active = false;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(2);
            WhenModal<CKeyPropertyDialog>([&](CKeyPropertyDialog* property) {
                // Taken inside the property dialog's loop: it must be the main window's active
                // window.
                active = mainWindow.m_pActiveWnd == property;
                auto* name = property->Control<QLineEdit>(kIdKeyPairName);
                shownName = name->text();
                shownDate = property->Control<QLabel>(kIdCreateDate)->text();
                name->setText(newName);
                Click(*property, pressOk ? kIdOk : kIdCancel);
            });
            Click(dialog, kIdKeyProperty);
            // After the property dialog closes, the active window is the manager dialog again.
            QCOMPARE(mainWindow.m_pActiveWnd, &dialog);
            QCOMPARE(SelectedRowOf(List(dialog)), 2);
            QCOMPARE(RowsOf(List(dialog)), KeyPairNames());
        });
        QVERIFY(active);
        QCOMPARE(shownName, QStringLiteral("Carol"));
        // The shared key pair file gives a readable date, so the label shows no "unknown".
        QVERIFY(shownDate != QStringLiteral("unknown"));
        // A cancelled edit leaves the entry named Carol.
        const std::string expectedName = pressOk ? newName.toStdString() : "Carol";
        QCOMPARE(KeyPairNames()[2], expectedName);
        QCOMPARE(KeyPairEntries()[2], expectedName + " " + files[2]);
        // Rows marked written change the stamp; "same text" and "cancelled" leave it identical.
        QCOMPARE(StampOf(KeysConfPath()) == keysConf, !written);
        QCOMPARE(KeysConfEntries(), KeyPairEntries());
    }

    // Create runs the key creation dialog over this one, entered as the active window; closed
    // without a creation, it changes nothing.
    void CreateRunsTheCreationDialogAsTheActiveWindow()
    {
        RegisterKeyPairs(kFive);
        const SFileStamp keysConf = StampOf(KeysConfPath());
        CPellmarDlg mainWindow;
        CKeyManagerDlg dialog(&mainWindow);
        bool active = false;
        QString title;
        QWidget* parent = nullptr;
        RunDialog(dialog, [&](CKeyManagerDlg*) {
            List(dialog).setCurrentRow(2);
            WhenModal<CKeyCreatorDialog>([&](CKeyCreatorDialog* creator) {
                active = mainWindow.m_pActiveWnd == creator;
                title = creator->windowTitle();
                parent = creator->parentWidget();
                // Escape closes the creation dialog without creating a pair.
                QTest::keyClick(creator, Qt::Key_Escape);
            });
            Click(dialog, kIdCreateKeyPair);
            QCOMPARE(mainWindow.m_pActiveWnd, &dialog);
            QCOMPARE(RowsOf(List(dialog)), kFive);
            QCOMPARE(SelectedRowOf(List(dialog)), 2);
        });
        QVERIFY(active);
        QCOMPARE(title, QStringLiteral("Create Key Pair"));
        // Its parent is the manager dialog, not the main window.
        QCOMPARE(parent, &dialog);
        QVERIFY(StampOf(KeysConfPath()) == keysConf);
    }

    void ExitAndEscapeEndTheDialog()
    {
        RegisterKeyPairs(kFive);
        {
            CKeyManagerDlg dialog;
            // Each dialog lives in its own block, so the first is destroyed before the second one
            // runs; OK gives Accepted.
            QCOMPARE(RunDialog(dialog, [&](CKeyManagerDlg*) { Click(dialog, kIdOk); }),
                     int(QDialog::Accepted));
        }
        {
            CKeyManagerDlg dialog;
            // Escape gives Rejected.
            QCOMPARE(RunDialog(dialog,
                               [&](CKeyManagerDlg*) { QTest::keyClick(&dialog, Qt::Key_Escape); }),
                     int(QDialog::Rejected));
        }
        // Neither way of ending the dialog changed the list.
        QCOMPARE(KeyPairNames(), kFive);
    }

private:
    // Created in init and reset in cleanup, so it exists only while a test runs.
    std::unique_ptr<CDataScope> m_pData;
};

// QTEST_MAIN supplies main, which runs the slots above; the .moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(KeyManagerDlgTest)
#include "key_manager_dlg_test.moc"
