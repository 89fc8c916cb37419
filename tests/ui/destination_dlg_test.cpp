/*
 * Drives the destination dialog through Qt Test as a user would, against a local key server
 * started once for the whole run. It checks what each OK leads to: which message appears, which
 * field gets focus, whether the dialog is accepted, how many requests reach the server and, in
 * most tests, that the temp folder is left empty. initTestCase publishes three copies of one
 * generated key pair and an HTML page, and each test builds a fresh Alice-and-Bob destination list
 * through CDataScope. Run and RunMainWindow queue the steps with WhenModal before exec(), so the
 * steps act on the open dialog while CMessageScript records or answers the boxes it shows.
 */
#include "app/string_table.h"
#include "crypto/key_fingerprint.h"
#include "crypto/key_generator.h"
#include "net/curl_library.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/key_server.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "support/scratch_folder.h"
#include "ui/destination_dlg.h"
#include "ui/pellmar_dlg.h"
#include "ui/progress_dlg.h"
#include "util/folder_paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Types text over what the field holds, as a user would.
void TypeInto(QLineEdit& field, const QString& text)
{
    // Clearing first makes the field hold exactly text afterwards, so a preset or earlier value
    // cannot end up in front of it.
    field.clear();
    // keyClicks sends one key event per character, so a read-only field, or anything hooked to
    // editing, reacts as it would to a user; this is why texts thousands of characters long are
    // set with setText instead.
    QTest::keyClicks(&field, text);
}

// Fills both fields without submitting; the caller presses OK.
void Enter(CDestinationDlg& dialog, const QString& name, const QString& url)
{
    TypeInto(Field(dialog, kIdDestinationName), name);
    TypeInto(Field(dialog, kIdDestinationUrl), url);
}

// Runs dialog modally with steps run inside its loop; exec()'s result. A dialog the steps leave
// open is cancelled.
int Run(CDestinationDlg& dialog, const std::function<void(CDestinationDlg*)>& steps)
{
    // Queued before exec() because exec() returns only once the dialog closes; queued afterwards,
    // the steps would never reach the open dialog.
    WhenModal<CDestinationDlg>(steps);
    return dialog.exec();
}

QString Text(const std::string& text)
{
    // Turns the dialog's std::string getters into QString so QCOMPARE can set them against the
    // typed text.
    return QString::fromStdString(text);
}

// The focus as the dialog keeps it, which Run does not wait to become the application's.
SFocus FocusOf(const CDestinationDlg& dialog)
{
    // Restricts the report to the name and URL field ids, the only fields these tests expect focus
    // on.
    return FocusOf(dialog, dialog.focusWidget(), {kIdDestinationName, kIdDestinationUrl});
}

} // namespace

// Shares one key server and one generated key pair across all tests; every test otherwise makes
// its own data scope, dialog and message script, though OkRecordsANewKeyAndWarnsOfAChangedOne and
// AnAddedDestinationShowsTheFingerprintOfItsKey publish further files on the shared server.
class DestinationDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keeps requests to the local server from going through any proxy set in the environment;
        // curl honours no_proxy, and "*" matches every host.
        qputenv("no_proxy", "*");
        // Created here and reset in cleanupTestCase, so the server lives exactly as long as the
        // test run.
        m_pServer = std::make_unique<CKeyServer>();
        // One key pair serves alice, bob and carol; tests that need a different key generate their
        // own.
        QVERIFY(m_generator.Generate());
        const CDataScope data; // the program's temp folder, through which key files are written
        // All three files hold the same key, so a fetch of any of them yields the fingerprint that
        // ExpectFingerprintShown computes from m_generator.
        for (const char* name : {"alice.pub", "bob.pub", "carol.pub"})
            m_pServer->PublishKey(*m_generator.GetKeyPair(), name);
        // A page that is not a key, so FetchedKeyOrTheUsersAnswerDecides can reach the
        // not-a-public-key question.
        m_pServer->PublishText("page.html", "<html><body>Our keys are elsewhere.</body></html>\n");
    }

    // Stops the server explicitly at the end of the run rather than when the test object is
    // destroyed.
    void cleanupTestCase() { m_pServer.reset(); }

    // With no preset destination or URL the dialog is in add mode. No step presses OK, so the
    // dialog ends cancelled, and m_pDestination still exists afterwards.
    void AddModeStartsEmptyAndMakesTheDestination()
    {
        CDataScope data(Destinations());
        CDestinationDlg dialog(nullptr);
        QString caption;
        bool urlEditable = false;
        // The values are captured into locals and compared after exec() returns, because a
        // QCOMPARE that fails inside the lambda returns only from the lambda, not from the test.
        Run(dialog, [&](CDestinationDlg* running) {
            caption = running->windowTitle();
            urlEditable = !Field(dialog, kIdDestinationUrl).isReadOnly();
            QVERIFY(Field(dialog, kIdDestinationName).text().isEmpty());
            QVERIFY(Field(dialog, kIdDestinationUrl).text().isEmpty());
        });
        QCOMPARE(caption, QStringLiteral("Create new destination."));
        QVERIFY(urlEditable);
        QVERIFY(dialog.m_pDestination);
    }

    // Each row is input that fails a check before any fetch: message is the string id expected and
    // field the id that should hold focus afterwards.
    void HardErrorsStopAtTheirMessageAndFocusTheirField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("field");
        const QString fresh = Url("carol.pub");
        const QString address = Url("").mid(7); // "127.0.0.1:PORT/"
        // The name is checked before the URL, so with both empty the name's message is the one
        // shown.
        QTest::newRow("both empty") << ""
                                    << "" << kIdsSetName << kIdDestinationName;
        QTest::newRow("empty name, good URL") << "" << fresh << kIdsSetName << kIdDestinationName;
        QTest::newRow("name used") << "Alice" << fresh << kIdsNameUsed << kIdDestinationName;
        QTest::newRow("upper-case scheme")
            << "Carol"
            << "HTTP://" + address + "carol.pub" << kIdsUrlWrong << kIdDestinationUrl;
        QTest::newRow("ftp") << "Carol"
                             << "ftp://" + address + "carol.pub" << kIdsUrlWrong << kIdDestinationUrl;
        QTest::newRow("empty URL") << "Carol"
                                   << "" << kIdsUrlWrong << kIdDestinationUrl;
        // Alice's URL under a new name is refused as already used.
        QTest::newRow("URL used") << "Carol" << Url("alice.pub") << kIdsUrlUsed << kIdDestinationUrl;
        // "alice" differs from Alice only in case and is not refused as a name; the refusal comes
        // from the URL, which is Bob's.
        QTest::newRow("name differs in case only, URL used")
            << "alice" << Url("bob.pub") << kIdsUrlUsed << kIdDestinationUrl;
    }

    // Every row must be refused at its field with no request made; the log watch is taken before
    // the dialog opens, so it counts only this test's requests.
    void HardErrorsStopAtTheirMessageAndFocusTheirField()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(int, message);
        QFETCH(int, field);
        CDataScope data(Destinations());
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        CDestinationDlg dialog(nullptr);
        SFocus focus;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            Enter(*running, name, url);
            PressOk(*running);
            focus = FocusOf(*running);
        });
        ExpectRefusedAt(script, message, focus, result, field);
        // The destination holds what was entered, whatever the checks said.
        QCOMPARE(Text(dialog.m_pDestination->GetName()), name);
        QCOMPARE(Text(dialog.m_pDestination->GetUrl()), url);
        // Zero requests shows that the refusal came before any fetch.
        QCOMPARE(RequestCount(log.NewText()), 0);
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // A name or URL past its bound is refused at its field before any fetch, the bound on the
    // reason line; at the bound it is taken.
    void TextsPastTheirBoundsAreRefusedBeforeAnyFetch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("message"); // 0: taken
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("reason");
        const QString url = Url("carol.pub");
        // url.size() plus one "?" plus 8192 - url.size() 'u's totals 8193 characters, one past the
        // bound; for example, a 30-character URL gets 8162 'u's, and 30 + 1 + 8162 = 8193.
        const QString longUrl = url + "?" + QString(8192 - url.size(), QLatin1Char('u'));
        // A name of exactly 1000 characters is taken, so the dialog goes on to fetch carol.pub.
        QTest::newRow("name of 1000 characters")
            << QString(1000, QLatin1Char('n')) << url << 0 << 0 << QString();
        QTest::newRow("name of 1001 characters")
            << QString(1001, QLatin1Char('n')) << url << kIdsSetName << kIdDestinationName
            << "the name is longer than 1000 characters";
        QTest::newRow("URL of 8193 characters") << "Carol" << longUrl << kIdsUrlWrong << kIdDestinationUrl
                                                << "the URL is longer than 8192 characters";
    }

    void TextsPastTheirBoundsAreRefusedBeforeAnyFetch()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(int, message);
        QFETCH(int, field);
        QFETCH(QString, reason);
        CDataScope data(Destinations());
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        CDestinationDlg dialog(nullptr);
        SFocus focus;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            // Pasted: typed key by key, thousands of characters take long.
            Field(*running, kIdDestinationName).setText(name);
            Field(*running, kIdDestinationUrl).setText(url);
            PressOk(*running);
            focus = FocusOf(*running);
        });
        // At the bound the fetch happens and succeeds, so the only box shown is the fingerprint of
        // carol.pub's key, which is m_generator's pair.
        if (message == 0) {
            QCOMPARE(result, int(QDialog::Accepted));
            ExpectFingerprintShown(script, name, *m_generator.GetKeyPair());
            return;
        }
        ExpectRefusedAt(script, message, focus, result, field);
        // The reason line names the one bound that was exceeded and nothing else.
        QCOMPARE(script.ShownReasons(), QStringList({reason}));
        QCOMPARE(RequestCount(log.NewText()), 0);
    }

    // Rows where the checks pass and OK fetches the URL. yes is the scripted answer to the
    // question, accepted is how the dialog should end, and reason is the reason line the question
    // shows.
    void FetchedKeyOrTheUsersAnswerDecides_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("message"); // 0: none asked, the key came
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason"); // of the question
        // The expected reason is curl's connect error text for port 1 of the loopback address.
        const QString unreachable = QStringLiteral("Couldn't connect to server (127.0.0.1 port 1)");
        // For a page that is not a key, the reason is the URL, a colon and kWebPageReason.
        const QString page = Url("page.html") + QStringLiteral(": ") + kWebPageReason;
        QTest::newRow("public key") << Url("carol.pub") << 0 << false << true << QString();
        QTest::newRow("unreachable, yes")
            << QString(kUnreachableUrl) << kIdsUrlUnreachable << true << true << unreachable;
        QTest::newRow("unreachable, no")
            << QString(kUnreachableUrl) << kIdsUrlUnreachable << false << false << unreachable;
        // Scheme and host only: passes the prefix check but cannot be fetched.
        QTest::newRow("host only, yes")
            << Url("").chopped(1) << kIdsUrlUnreachable << true << true << "not an http or https URL";
        QTest::newRow("web page, yes") << Url("page.html") << kIdsNotPublicKey << true << true << page;
        QTest::newRow("web page, no") << Url("page.html") << kIdsNotPublicKey << false << false << page;
    }

    // Yes keeps the URL as entered and accepts the dialog; No returns to the dialog.
    void FetchedKeyOrTheUsersAnswerDecides()
    {
        QFETCH(QString, url);
        QFETCH(int, message);
        QFETCH(bool, yes);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        CDataScope data(Destinations());
        CMessageScript script;
        // The answer is set for any question shown; the fingerprint box in the "public key" row
        // needs none.
        script.Answer(yes ? QMessageBox::Yes : QMessageBox::No);
        // The list starts with a marker entry, so an empty list at the end proves OnShown ran and
        // found the folder empty, not just that no box came.
        QStringList tempFilesAtMessage {QStringLiteral("not asked")};
        script.OnShown([&](const SMessage&) { tempFilesAtMessage = TempFolderEntries(); });
        CDestinationDlg dialog(nullptr);
        SFocus focus;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            Enter(*running, QStringLiteral("Carol"), url);
            PressOk(*running);
            focus = FocusOf(*running);
        });
        QCOMPARE(result == QDialog::Accepted, accepted);
        if (message == 0) {
            ExpectFingerprintShown(script, QStringLiteral("Carol"), *m_generator.GetKeyPair());
        } else {
            QCOMPARE(script.ShownIds(), QList<int>({message}));
            QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Question);
            QCOMPARE(script.ShownReasons(), QStringList({reason}));
            QCOMPARE(tempFilesAtMessage, QStringList()); // the download went before the question
        }
        // After No the dialog stays open with the URL field focused and its whole text selected,
        // ready to be typed over.
        if (!accepted) {
            QVERIFY(focus.m_bOpen);
            QCOMPARE(focus.m_nFieldId, kIdDestinationUrl);
            QVERIFY(focus.m_bAllSelected);
        }
        // The entered name and URL stay on m_pDestination whatever the outcome.
        QCOMPARE(dialog.m_pDestination->GetName(), std::string("Carol"));
        QCOMPARE(Text(dialog.m_pDestination->GetUrl()), url);
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // OK fetches the key behind a window over the dialog; its Cancel stops the fetch and leaves
    // the dialog open with nothing said and nothing left. (Had the transfer gone on, the key would
    // have come and OK would have accepted the dialog.)
    void CancelledKeyFetchKeepsTheDialogOpenQuietly()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        CDestinationDlg dialog(nullptr);
        bool overDialog = false;
        bool openAfterOk = false;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            // The delay path keeps the response from arriving at once, so the progress window is
            // still open when its Cancel is clicked.
            Enter(*running, QStringLiteral("Carol"), Url("delay/10/carol.pub"));
            // Queued before PressOk, because the progress window runs its own modal loop while OK
            // is still being handled.
            WhenModal<CProgressDlg>([&](CProgressDlg* fetch) {
                overDialog = fetch->parentWidget() == running;
                fetch->findChild<QPushButton*>()->click(); // Cancel
            });
            PressOk(*running);
            openAfterOk = running->isVisible();
        });
        QVERIFY(overDialog);
        QVERIFY(openAfterOk);
        // Rejected only because the steps left the dialog open and Run cancelled it.
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(script.Shown().isEmpty());
        // Exactly one request: the fetch had begun before Cancel, and nothing fetched again.
        QCOMPARE(RequestCount(log.NewText()), 1);
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // The boxes themselves: an error with OK only, a question with Yes and No.
    void MessagesAreErrorAndQuestionBoxes()
    {
        CDataScope data(Destinations());
        CDestinationDlg dialog(nullptr);
        // A snapshot of each box taken while it shows, including the temp folder's contents at
        // that moment.
        struct SBox {
            QString m_text;
            QMessageBox::Icon m_icon;
            QMessageBox::StandardButtons m_buttons;
            QString m_caption;
            QStringList m_tempFiles;
        };
        QList<SBox> boxes;
        auto record = [&](QMessageBox* box) {
            boxes.append({box->text(), box->icon(), box->standardButtons(), box->windowTitle(),
                          TempFolderEntries()});
        };
        SFocus afterError;
        SFocus afterNo;
        Run(dialog, [&](CDestinationDlg* running) {
            // Queued before the first OK: with both fields empty, OK shows the error for the
            // missing name.
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                record(box);
                box->button(QMessageBox::Ok)->click();
            });
            PressOk(*running);
            afterError = FocusOf(*running);
            // Queued only after the first OK has returned, so it handles the second box, the
            // question about the unreachable URL.
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                record(box);
                box->button(QMessageBox::No)->click();
            });
            Enter(*running, QStringLiteral("Carol"), QString(kUnreachableUrl));
            PressOk(*running);
            afterNo = FocusOf(*running);
        });
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].m_text, QStringLiteral("Set name."));
        QCOMPARE(boxes[0].m_icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].m_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes[0].m_caption, QStringLiteral("Pellmar-Gate"));
        QCOMPARE(afterError.m_nFieldId, kIdDestinationName);
        QCOMPARE(boxes[1].m_text, QStringLiteral("URL could not reachable.\ncontinue anyway?"));
        QCOMPARE(boxes[1].m_icon, QMessageBox::Question);
        QCOMPARE(boxes[1].m_buttons, QMessageBox::Yes | QMessageBox::No);
        // The temp folder is empty while the question is showing, so the failed download left
        // nothing behind before the user was asked.
        QCOMPARE(boxes[1].m_tempFiles, QStringList());
        QVERIFY(afterNo.m_bOpen);
        QCOMPARE(afterNo.m_nFieldId, kIdDestinationUrl);
    }

    // The entry's own name and URL are no clash; another entry's name is. Each OK fetches the key
    // again.
    void ModifySkipsItsOwnEntryAndFetchesTheKeyAgain()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        CDestinationDlg dialog(nullptr);
        // Setting m_pDestination and m_nIndex before exec puts the dialog in modify mode for a
        // copy of Bob's entry, index 1 in the Alice-then-Bob list.
        dialog.m_pDestination = std::make_unique<CDestination>(*data.List().GetAt(1));
        dialog.m_nIndex = 1;
        QString caption;
        QString shownName;
        QString shownUrl;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            caption = running->windowTitle();
            shownName = Field(dialog, kIdDestinationName).text();
            shownUrl = Field(dialog, kIdDestinationUrl).text();
            // Alice belongs to entry 0, so this OK must be refused with kIdsNameUsed and fetch
            // nothing.
            TypeInto(Field(dialog, kIdDestinationName), QStringLiteral("Alice"));
            PressOk(*running);
            // Bob is the entry's own name and its URL is its own, which are no clash since index 1
            // is skipped; this OK fetches bob.pub and accepts.
            TypeInto(Field(dialog, kIdDestinationName), QStringLiteral("Bob"));
            PressOk(*running);
        });
        QCOMPARE(caption, QStringLiteral("Modify the destination."));
        QCOMPARE(shownName, QStringLiteral("Bob"));
        QCOMPARE(shownUrl, Url("bob.pub"));
        QCOMPARE(script.ShownIds(), QList<int>({kIdsNameUsed}));
        QCOMPARE(result, int(QDialog::Accepted));
        const std::string requests = log.NewText();
        // One request only: the refused OK fetched nothing and the accepted one fetched bob.pub.
        QCOMPARE(RequestCount(requests), 1);
        // Matched only up to the "?", because the request carries a query after the file name.
        QVERIFY(requests.find("GET /bob.pub?") != std::string::npos);
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    void PresetUrlIsShownReadOnlyAndKept()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        CDestinationDlg dialog(nullptr);
        // A preset m_strUrl keeps add mode, as the caption shows, but fixes the URL: it is shown
        // read-only and typing into it changes nothing.
        dialog.m_strUrl = Url("carol.pub").toStdString();
        QString caption;
        bool readOnly = false;
        QString urlAfterTyping;
        const int result = Run(dialog, [&](CDestinationDlg* running) {
            caption = running->windowTitle();
            QLineEdit& url = Field(dialog, kIdDestinationUrl);
            readOnly = url.isReadOnly();
            url.setFocus();
            // Typed straight into the field rather than through TypeInto, whose clear() empties
            // even a read-only field.
            QTest::keyClicks(&url, QStringLiteral("x"));
            urlAfterTyping = url.text();
            TypeInto(Field(dialog, kIdDestinationName), QStringLiteral("Me"));
            PressOk(*running);
        });
        QCOMPARE(caption, QStringLiteral("Create new destination."));
        QVERIFY(readOnly);
        QCOMPARE(urlAfterTyping, Url("carol.pub"));
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(script.Shown().isEmpty()); // the user's own key, just published: no fingerprint
        QCOMPARE(dialog.m_pDestination->GetName(), std::string("Me"));
        QCOMPARE(Text(dialog.m_pDestination->GetUrl()), Url("carol.pub"));
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // From the main window, with a URL that serves a key: no question, the new entry goes in
    // front of the selected one.
    void AddFromTheMainWindowInsertsAtTheSelectedRow()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        CPellmarDlg window;
        bool dialogWasActive = false;
        RunMainWindow(window, [&] {
            // Row 1 is Bob; the new entry must take that row and push Bob down to row 2.
            List(window).setCurrentRow(1);
            WhenModal<CDestinationDlg>([&](CDestinationDlg* dialog) {
                // Checked while the dialog is open: the main window's m_pActiveWnd must point at
                // it.
                dialogWasActive = window.m_pActiveWnd == dialog;
                Enter(*dialog, QStringLiteral("Carol"), Url("carol.pub"));
                PressOk(*dialog);
            });
            Click(window, kIdAdd);
            QCOMPARE(List(window).currentRow(), 1);
            QCOMPARE(List(window).currentItem()->text(), QStringLiteral("Carol"));
        });
        QVERIFY(dialogWasActive);
        ExpectFingerprintShown(script, QStringLiteral("Carol"), *m_generator.GetKeyPair());
        // Alice, Carol, Bob: the new entry is inserted before the selected row, not appended.
        QCOMPARE(data.Names(), std::vector<std::string>({"Alice", "Carol", "Bob"}));
        CDestinationList fromFile;
        // Reloading from the data folder shows the list was saved, not only changed in memory.
        QVERIFY(fromFile.Load(g_szDataFolder));
        QCOMPARE(fromFile.GetCount(), 3);
        QCOMPARE(Text(fromFile.GetAt(1)->GetUrl()), Url("carol.pub"));
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // Modify on Bob with OK pressed at once still fetches the key once, but with nothing changed
    // it shows no box and leaves the destinations file untouched.
    void ModifyUnchangedFromTheMainWindowWritesNothing()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        // The stamp is taken before the window opens, so any write during the test changes it.
        const SFileStamp before = StampOf(data.DestConfPath());
        const CLogWatch log = m_pServer->Watch();
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(1);
            WhenModal<CDestinationDlg>([](CDestinationDlg* dialog) { PressOk(*dialog); });
            Click(window, kIdModify);
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(RequestCount(log.NewText()), 1);
        QVERIFY(StampOf(data.DestConfPath()) == before);
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // OK of Add records a new URL's key silently. Once the URL serves another key, OK warns
    // before anything is saved: Cancel keeps the dialog open with nothing recorded, and "Use the
    // new key" records it and closes the dialog.
    void OkRecordsANewKeyAndWarnsOfAChangedOne()
    {
        CDataScope data(Destinations());
        CMessageScript script;
        // Where fetched keys are recorded per URL; the test reads it back after each dialog.
        const std::string knownKeys = g_szDataFolder + "known_keys.conf";
        // dave.pub first serves the shared key, so the first add records that key silently.
        m_pServer->PublishKey(*m_generator.GetKeyPair(), "dave.pub");
        CDestinationDlg first(nullptr);
        QCOMPARE(Run(first,
                     [&](CDestinationDlg* running) {
                         Enter(*running, QStringLiteral("Dave"), Url("dave.pub"));
                         PressOk(*running);
                     }),
                 int(QDialog::Accepted));
        const std::string recorded = ReadWholeFile(knownKeys);
        // The record is found through its URL line, "URL=" followed by the full address.
        QVERIFY(recorded.find("URL=" + m_pServer->Url("dave.pub")) != std::string::npos);

        CKeyGenerator other;
        QVERIFY(other.Generate());
        // The new pair gets the first pair's GUID, so only the key itself differs and the warning
        // must come from that.
        other.GetKeyPair()->SetGuid(m_generator.GetKeyPair()->GetGuid());
        m_pServer->PublishKey(*other.GetKeyPair(), "dave.pub");
        // HexText is the form checked in the file and HexLines the form checked in the boxes.
        const std::string newText = FingerprintOfKey(other.GetKeyPair()->GetKey())->HexText();
        const std::string newLines = FingerprintOfKey(other.GetKeyPair()->GetKey())->HexLines();
        // false runs first, so the file still holds the first key when "Use the new key" is tried.
        for (const bool useNewKey : {false, true}) {
            CDestinationDlg dialog(nullptr);
            bool stillOpen = false;
            QString warning;
            const int result = Run(dialog, [&](CDestinationDlg* running) {
                Enter(*running, QStringLiteral("Dave"), Url("dave.pub"));
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    warning = box->text();
                    if (!useNewKey) {
                        box->button(QMessageBox::Cancel)->click();
                        return;
                    }
                    // This button has no standard role to look it up by, so it is found by its
                    // text, & marker included.
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == QStringLiteral("&Use the new key"))
                            button->click();
                    }
                });
                PressOk(*running);
                stillOpen = running->isVisible();
            });
            QVERIFY2(warning.contains(QString::fromStdString(newLines)), qPrintable(warning));
            QCOMPARE(result, int(useNewKey ? QDialog::Accepted : QDialog::Rejected));
            QCOMPARE(stillOpen, !useNewKey);
            // The new key's hex appears in the file only after "Use the new key"; after Cancel the
            // file is byte for byte what it was.
            QCOMPARE(ReadWholeFile(knownKeys).find(newText) != std::string::npos, useNewKey);
            if (!useNewKey)
                QCOMPARE(ReadWholeFile(knownKeys), recorded);
        }
        // Each add that took a key showed its fingerprint: the first key's, then the new one's.
        QCOMPARE(script.Shown().size(), 2);
        // Entry 1 is the second add's box, so it carries the new key's fingerprint lines.
        QVERIFY(script.Shown()[1].m_text.contains(QString::fromStdString(newLines)));
    }

    // Adding a destination shows the fingerprint of the key its URL serves, in both its forms,
    // while the dialog is still open and once the key is recorded as its first use: the moment to
    // compare it with the recipient. Modifying one shows none (ModifySkipsItsOwnEntry...), nor
    // does a preset URL of the user's own key (PresetUrlIsShownReadOnlyAndKept).
    void AnAddedDestinationShowsTheFingerprintOfItsKey()
    {
        CDataScope data(Destinations());
        // A fresh pair, unlike the shared one behind alice, bob, carol and dave.
        CKeyGenerator erin;
        QVERIFY(erin.Generate());
        m_pServer->PublishKey(*erin.GetKeyPair(), "erin.pub");
        const std::string fingerprint = FingerprintOfKey(erin.GetKeyPair()->GetKey())->HexText();
        CMessageScript script;
        bool dialogOpenAtBox = false;
        bool recordedAtBox = false;
        // Both facts are sampled when the box appears: the destination dialog must still be the
        // active modal widget, and the fingerprint must already be in known_keys.conf.
        script.OnShown([&](const SMessage&) {
            dialogOpenAtBox = qobject_cast<CDestinationDlg*>(QApplication::activeModalWidget());
            recordedAtBox = ReadWholeFile(g_szDataFolder + "known_keys.conf").find(fingerprint) !=
                            std::string::npos;
        });
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            WhenModal<CDestinationDlg>([&](CDestinationDlg* dialog) {
                Enter(*dialog, QStringLiteral("Erin"), Url("erin.pub"));
                PressOk(*dialog);
            });
            Click(window, kIdAdd);
        });
        ExpectFingerprintShown(script, QStringLiteral("Erin"), *erin.GetKeyPair());
        QVERIFY(dialogOpenAtBox);
        QVERIFY(recordedAtBox);
        // Alice, Bob and the accepted Erin.
        QCOMPARE(data.List().GetCount(), 3);
    }

private:
    // Url("") is the server's root and ends in "/", which the data functions cut with mid and
    // chopped.
    QString Url(const std::string& name) const { return Text(m_pServer->Url(name)); }

    CDataScope::Destinations Destinations() const
    {
        // Alice at index 0 and Bob at index 1; the modify and insert tests rely on these
        // positions.
        return {{"Alice", m_pServer->Url("alice.pub")}, {"Bob", m_pServer->Url("bob.pub")}};
    }

    // The one box shown is an information box with the fingerprint of pair's public key in both
    // its forms, naming the destination.
    static void ExpectFingerprintShown(const CMessageScript& script, const QString& name,
                                       const CKeyPair& pair)
    {
        QCOMPARE(script.Shown().size(), 1);
        const SMessage& shown = script.Shown()[0];
        QCOMPARE(shown.m_kind, EMessageKind::Information);
        const CKeyFingerprint fingerprint = *FingerprintOfKey(pair.GetKey());
        for (const QString& part :
             {u'"' + name + u'"', Text(fingerprint.HexLines()), Text(fingerprint.Base64Text())})
            QVERIFY2(shown.m_text.contains(part), qPrintable(shown.m_text));
    }

    static void RunMainWindow(CPellmarDlg& window, const std::function<void()>& steps)
    {
        // As with Run, the steps are queued before exec() so they run once the main window is
        // modal.
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) { steps(); });
        window.exec();
    }

    // Declared first, so it is constructed before the key generator and server and destroyed after
    // them.
    const CCurlLibrary m_curl;
    CKeyGenerator m_generator;
    // Held by pointer so the server starts in initTestCase and stops in cleanupTestCase instead of
    // with the object.
    std::unique_ptr<CKeyServer> m_pServer;
};

// QTEST_MAIN creates the application object and runs the private slots in declaration order,
// initTestCase first and cleanupTestCase last.
QTEST_MAIN(DestinationDlgTest)
#include "destination_dlg_test.moc"
