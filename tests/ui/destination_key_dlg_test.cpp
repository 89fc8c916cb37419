/*
 * Tests the destination key window, opened from the main window's menu for the selected
 * destination. The window shows the key recorded in known_keys.conf for that destination's URL and
 * offers Copy, Mark as verified and Forget. Each test builds its destinations through CDataScope
 * and, where a record is needed, writes Bob's with RecordBobsKey before the window opens. The
 * checks read back both the labels the window shows and what sits on disk. Helpers find widgets by
 * their visible text (form labels, button captions, the menu entry), so a changed caption makes a
 * lookup return null.
 */
#include "app/key_check.h"
#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/dialog_watch.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "ui/destination_key_dlg.h"
#include "ui/pellmar_dlg.h"
#include "util/folder_paths.h"
#include "util/time_stamp.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace {

// Bob's URL and name hold markup, which must show as typed.
const std::string kUrl = "http://127.0.0.1:1/<b>bob</b>.pub";
// The window's Key GUID row is compared against this exact text.
const std::string kGuid = "0123456789ABCDEF0123456789ABCDEF";
// The first-seen stamp as stored; the window shows FormatTimeStamp's rendering of it, not these
// digits.
const std::string kSeen = "20261212103000123";

CKeyFingerprint Fingerprint()
{
    // The digest starts zeroed and iota fills it with consecutive byte values from 0xA0, giving a
    // fixed fingerprint without computing one from a key.
    CKeyFingerprint::Digest digest {};
    std::iota(digest.begin(), digest.end(), static_cast<unsigned char>(0xA0));
    return CKeyFingerprint(digest);
}

void RecordBobsKey()
{
    CKnownKeyList list;
    // The existing list is loaded first, so Record adds to it instead of starting from nothing.
    QVERIFY(LoadKnownKeys(list));
    // Keyed by kUrl, the URL of Bob's destination, which is how the window finds the record.
    CKnownKey key(kUrl, kGuid);
    key.SetFingerprint(Fingerprint().HexText());
    key.SetFirstSeen(kSeen);
    // Record must succeed, because later checks read the file from disk while the window is open.
    QVERIFY(list.Record(std::move(key)));
}

// known_keys.conf as it stands on disk.
std::optional<CKnownKey> KeyOnDisk()
{
    CKnownKeyList list;
    // A missing file and a file with no entry for kUrl both give nullopt, so the two read the
    // same.
    if (!list.LoadReadOnly(g_szDataFolder) || list.Find(kUrl) == nullptr)
        return std::nullopt;
    // Copied out, so the result outlives the local list.
    return *list.Find(kUrl);
}

// known_keys.conf's bytes.
QByteArray KnownKeysBytes()
{
    QFile file(QString::fromStdString(g_szDataFolder + "known_keys.conf"));
    // An absent or unreadable file yields empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value shown in the row labelled label; for the fingerprint row, its text.
QLabel* Value(const QDialog& dialog, const QString& label)
{
    // The first form layout found is taken to hold every labelled row.
    const auto* form = dialog.findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        const auto* name =
            qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        // Rows whose label is not a QLabel, or carries other text, are passed over.
        if (!name || name->text() != label)
            continue;
        QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
        auto* value = qobject_cast<QLabel*>(field);
        // When the field is not itself a label, as in the fingerprint row, the first label inside
        // it is returned.
        return value ? value : field->findChild<QLabel*>();
    }
    return nullptr;
}

// True when the window says that no key is recorded.
bool SaysNothingIsRecorded(const QDialog& dialog)
{
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        // Hidden labels are ignored, so a notice kept hidden while a record is shown doesn't
        // count.
        return label->isVisible() && label->text().contains(QStringLiteral("No key is recorded"));
    });
}

QPushButton* Button(const QDialog& dialog, const QString& text)
{
    // Matched on the exact caption, & included, as in "&Copy".
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QAction* DestinationKeyEntry(const CPellmarDlg& window)
{
    // Searches the main window's first QMenu for the entry by its caption.
    for (QAction* action : window.findChild<QMenu*>()->actions())
        if (action->text() == QStringLiteral("Destination &Key..."))
            return action;
    return nullptr;
}

// Opens the window for the selected destination from the main window's menu, as the user does,
// with steps run while it is open.
void OpenFromMenu(const std::function<void(CDestinationKeyDlg*)>& steps)
{
    CPellmarDlg window;
    // The inner WhenModal is queued before the entry is triggered, because the key window opens
    // modally inside trigger(); window.accept() then ends the main window's loop.
    WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
        WhenModal<CDestinationKeyDlg>(steps);
        QAction* entry = DestinationKeyEntry(window);
        QVERIFY(entry);
        entry->trigger();
        window.accept();
    });
    window.exec();
}

} // namespace

// Each test sets up its own destinations and record, so none depends on another's files.
class DestinationKeyDlgTest : public QObject {
    Q_OBJECT

private slots:
    void ShowsTheRecordedKeyAndCopiesItsFingerprint()
    {
        // Bob is entry 1, and his name holds markup that the window must show literally.
        CDataScope data({{"Alice", "http://127.0.0.1:1/alice.pub"}, {"<i>Bob</i>", kUrl}});
        RecordBobsKey();
        std::string seenText;
        // The expected First seen text comes from the same formatter, so the test doesn't fix its
        // layout.
        QVERIFY(FormatTimeStamp(kSeen, seenText));
        bool shown = false;
        CPellmarDlg window;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            List(window).setCurrentRow(1);
            WhenModal<CDestinationKeyDlg>([&](CDestinationKeyDlg* dialog) {
                QCOMPARE(Value(*dialog, QStringLiteral("Destination:"))->text(),
                         QStringLiteral("<i>Bob</i>"));
                QLabel* url = Value(*dialog, QStringLiteral("URL:"));
                QCOMPARE(url->text(), QString::fromStdString(kUrl));
                // PlainText keeps the <b> in the URL from being rendered as markup.
                QCOMPARE(url->textFormat(), Qt::PlainText);
                QCOMPARE(Value(*dialog, QStringLiteral("Key GUID:"))->text(),
                         QString::fromStdString(kGuid));
                QLabel* fingerprint = Value(*dialog, QStringLiteral("Fingerprint:"));
                QCOMPARE(fingerprint->text(), QString::fromStdString(Fingerprint().HexLines()));
                // Selectable, so the user can copy part of the fingerprint by hand.
                QVERIFY(fingerprint->textInteractionFlags() & Qt::TextSelectableByMouse);
                QCOMPARE(Value(*dialog, QStringLiteral("First seen:"))->text(),
                         QString::fromStdString(seenText));
                QCOMPARE(Value(*dialog, QStringLiteral("Verified:"))->text(), QStringLiteral("no"));
                // Cleared first, so any text found afterwards can only have come from Copy.
                QGuiApplication::clipboard()->clear();
                QTest::mouseClick(Button(*dialog, QStringLiteral("&Copy")), Qt::LeftButton);
                // Copy places the single-string HexText form, not the line-broken HexLines form
                // the label shows.
                QCOMPARE(QGuiApplication::clipboard()->text(),
                         QString::fromStdString(Fingerprint().HexText()));
                QVERIFY(Button(*dialog, QStringLiteral("Mark as verified"))->isEnabled());
                QVERIFY(Button(*dialog, QStringLiteral("Forget"))->isEnabled());
                QVERIFY(!SaysNothingIsRecorded(*dialog));
                shown = true;
            });
            // The row is selected before the entry is triggered, so the window opens for Bob.
            DestinationKeyEntry(window)->trigger();
            window.accept();
        });
        window.exec();
        QVERIFY(shown);
    }

    // Each button saves known_keys.conf at once and the window shows the new state.
    void MarkAsVerifiedAndForgetAreSaved()
    {
        CDataScope data({{"Bob", kUrl}});
        RecordBobsKey();
        CMessageScript script;
        OpenFromMenu([&](CDestinationKeyDlg* dialog) {
            QPushButton* mark = Button(*dialog, QStringLiteral("Mark as verified"));
            QTest::mouseClick(mark, Qt::LeftButton);
            // Saved at once: the record is read back from disk while the window is still open.
            QVERIFY(KeyOnDisk() && KeyOnDisk()->IsVerified());
            // Marking as verified keeps the original first-seen stamp.
            QCOMPARE(KeyOnDisk()->GetFirstSeen(), kSeen);
            QCOMPARE(Value(*dialog, QStringLiteral("Verified:"))->text(), QStringLiteral("yes"));
            QVERIFY(!mark->isEnabled());
            QFile file(QString::fromStdString(g_szDataFolder + "known_keys.conf"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("VERIFIED=1"));

            // Forget's question is answered Yes before the button is clicked.
            script.Answer(QMessageBox::Yes);
            QTest::mouseClick(Button(*dialog, QStringLiteral("Forget")), Qt::LeftButton);
            QVERIFY(!KeyOnDisk());
            // Forget keeps the window open and switches it to the no-record state, with the GUID
            // empty and Forget disabled.
            QVERIFY(dialog->isVisible());
            QVERIFY(SaysNothingIsRecorded(*dialog));
            QCOMPARE(Value(*dialog, QStringLiteral("Key GUID:"))->text(), QString());
            QVERIFY(!Button(*dialog, QStringLiteral("Forget"))->isEnabled());
        });
        QCOMPARE(script.Shown().size(), 1); // Forget's question
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Question);
    }

    // Forget asks first, naming the URL, in a real box whose default is No: No, Escape and Enter
    // leave the record and the file as they were; Yes forgets.
    void ForgetAsksFirstWithNoTheDefault_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("No") << "No" << false;
        QTest::newRow("Escape") << "Escape" << false;
        // Enter presses the box's default button, so this row checks that No is the default.
        QTest::newRow("Enter") << "Enter" << false;
        QTest::newRow("Yes") << "Yes" << true;
    }

    void ForgetAsksFirstWithNoTheDefault()
    {
        QFETCH(QString, answer);
        QFETCH(bool, forgotten);
        CDataScope data({{"Bob", kUrl}});
        RecordBobsKey();
        const QByteArray before = KnownKeysBytes();
        // Counts every QMessageBox shown, so exactly one must appear for the single Forget.
        const CDialogWatch<QMessageBox> boxes(CDialogWatch<QMessageBox>::EOnShow::Count);
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool noIsDefault = false;
        bool recordShownAfter = false;
        OpenFromMenu([&](CDestinationKeyDlg* dialog) {
            // Runs in the question's own loop; had Forget asked nothing, it would find no box
            // and end, leaving nothing behind to answer a later one.
            QTimer::singleShot(0, dialog, [&] {
                // A zero-delay timer fires only once the question's own exec() loop is running,
                // and by then the box is the active modal widget.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                text = box->text();
                icon = box->icon();
                noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
                if (answer == QStringLiteral("Escape") || answer == QStringLiteral("Enter"))
                    QTest::keyClick(box, answer == QStringLiteral("Escape") ? Qt::Key_Escape
                                                                            : Qt::Key_Return);
                else
                    box->button(answer == QStringLiteral("Yes") ? QMessageBox::Yes
                                                                : QMessageBox::No)
                        ->click();
            });
            Button(*dialog, QStringLiteral("Forget"))->click();
            recordShownAfter = !SaysNothingIsRecorded(*dialog);
        });
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(text, QString::fromStdString("Forget the key recorded for " + kUrl +
                                              "?\n\nThe next fetch from this URL records "
                                              "whatever key it then finds, without a warning."));
        QCOMPARE(icon, QMessageBox::Question);
        QVERIFY(noIsDefault);
        QCOMPARE(recordShownAfter, !forgotten);
        QCOMPARE(KeyOnDisk().has_value(), !forgotten);
        // Not forgetting must leave the file byte for byte as before, not rewritten with the same
        // record.
        if (!forgotten)
            QCOMPARE(KnownKeysBytes(), before);
    }

    // No RecordBobsKey here: Bob has no recorded key, so Mark, Forget and Copy are all disabled.
    void WithoutARecordItSaysSoAndOffersNoChange()
    {
        CDataScope data({{"Bob", kUrl}});
        bool shown = false;
        OpenFromMenu([&](CDestinationKeyDlg* dialog) {
            QVERIFY(SaysNothingIsRecorded(*dialog));
            QCOMPARE(Value(*dialog, QStringLiteral("Fingerprint:"))->text(), QString());
            for (const char* text : {"Mark as verified", "Forget", "&Copy"})
                QVERIFY(!Button(*dialog, QString::fromLatin1(text))->isEnabled());
            shown = true;
        });
        QVERIFY(shown);
        // Merely opening the window records nothing.
        QVERIFY(!KeyOnDisk());
    }

    // A file that cannot be saved is said in an error box; the window stays open.
    void AFailedSaveIsSaid()
    {
        CDataScope data({{"Bob", kUrl}});
        RecordBobsKey();
        CMessageScript script;
        OpenFromMenu([&](CDestinationKeyDlg* dialog) {
            // A folder in the file's place: the new file cannot be renamed over it.
            const QString path = QString::fromStdString(g_szDataFolder + "known_keys.conf");
            // remove then mkdir: a directory of the same name now stands where the file was.
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
            QTest::mouseClick(Button(*dialog, QStringLiteral("Mark as verified")), Qt::LeftButton);
            QVERIFY(dialog->isVisible());
        });
        QCOMPARE(script.Shown().size(), 1);
        QCOMPARE(script.Shown().first().m_kind, EMessageKind::Error);
        // The error box names the file that could not be saved.
        QVERIFY(script.Shown().first().m_text.contains(QStringLiteral("known_keys.conf")));
    }

    void WithNoDestinationSelectedTheEntryOpensNothing()
    {
        // No destinations, so no row can be selected.
        CDataScope data;
        bool opened = false;
        CPellmarDlg window;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            // Fires inside any modal loop trigger() starts; a dialog other than the main window
            // found there means the entry opened something, which is rejected so the test can end.
            QTimer::singleShot(0, [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    dialog && dialog != &window) {
                    opened = true;
                    dialog->reject();
                }
            });
            DestinationKeyEntry(window)->trigger();
            window.accept();
        });
        window.exec();
        QVERIFY(!opened);
    }
};

// The application is created by QTEST_MAIN, which the clipboard and widget checks need.
QTEST_MAIN(DestinationKeyDlgTest)
#include "destination_key_dlg_test.moc"
