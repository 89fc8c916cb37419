/*
 * Checks the program's string table and the message boxes built on it. The table tests walk
 * kStringTable directly, while LoadString and FormatString read texts by id. The box tests use two
 * mechanisms. WhenModal lets a handler inspect and close a real QMessageBox. CMessageScript
 * answers boxes without showing them and records each one by id, kind, text and reason.
 */
#include "support/message_script.h"
#include "support/modal.h"
#include "ui/message_box.h"
#include "app/string_table.h"
#include "ui/strings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

class StringsTest : public QObject {
    Q_OBJECT

private slots:
    void TheTableHoldsEveryIdFrom101To147Once()
    {
        // Each entry must carry the next id in turn, starting at kFirstStringId, so a gap, a
        // repeat or an out-of-order id fails at that entry.
        int expected = kFirstStringId;
        for (const SStringResource& entry : kStringTable) {
            QCOMPARE(entry.m_nId, expected++);
            // A null or empty text fails too, so no id may stand in the table without words.
            QVERIFY(entry.m_pszText && *entry.m_pszText);
        }
        // One past the last id checked means the table ends exactly at kLastStringId. For example,
        // ids 101 to 147 take 47 entries and leave expected at 148.
        QCOMPARE(expected, kLastStringId + 1);
    }

    void TextsAreKeptExactly()
    {
        // Texts are compared character for character, including accelerator ampersands, filter
        // bars and line ends, so any edit to a table text shows up here.
        QCOMPARE(LoadString(106), QStringLiteral("Pellmar-Gate"));
        QCOMPARE(LoadString(101), QStringLiteral("&About Pellmar-Gate..."));
        QCOMPARE(LoadString(120),
                 QStringLiteral("Key pair export files(*.exp)|*.exp|ALl files(*.*)|*.*||"));
        QCOMPARE(LoadString(127), QStringLiteral("Failed to create ey pair file."));
        QCOMPARE(LoadString(130), QStringLiteral("Failed to HTTP downlaod public key."));
        QCOMPARE(LoadString(134), QStringLiteral("URL could not reachable.\ncontinue anyway?"));
        QCOMPARE(LoadString(138), QStringLiteral("Finsished key creation."));
        QCOMPARE(LoadString(143), QStringLiteral("Failed to export public key"));
    }

    void UnknownIdsGiveEmptyTexts()
    {
        // Ids just outside the table on either side give an empty string rather than a failure.
        QCOMPARE(LoadString(100), QString());
        QCOMPARE(LoadString(148), QString());
    }

    void FormatReplacesTheFirstPercentSAndTakesTheNameAsItIs()
    {
        // The name replaces the %s, so message 114 comes out as "Are you sure to delete
        // destination Bob?".
        QCOMPARE(FormatString(114, QStringLiteral("Bob")),
                 QStringLiteral("Are you sure to delete destination Bob?"));
        // A name that itself holds "%", "%s" or "&" is inserted as written and is not formatted a
        // second time.
        QCOMPARE(FormatString(119, QStringLiteral("50% %s &x")),
                 QStringLiteral("Are you sure to delete key pair 50% %s &x?"));
        // A text with no %s comes back unchanged and the argument is dropped.
        QCOMPARE(FormatString(106, QStringLiteral("x")), QStringLiteral("Pellmar-Gate"));
    }

    void ErrorBoxHasTheCriticalIconOkAndCaption106()
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        QString text;
        int buttons = 0;
        // The handler is set up before the box is shown and closes it with Return. The values it
        // reads are checked only after MessageBoxError has returned.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            caption = box->windowTitle();
            text = box->text();
            // The whole set of buttons is compared, so a box with OK plus any other button fails.
            buttons = static_cast<int>(box->standardButtons());
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBoxError(nullptr, 146);
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(caption, QStringLiteral("Pellmar-Gate"));
        QCOMPARE(text, QStringLiteral("Cannot decrypt."));
        QCOMPARE(buttons, static_cast<int>(QMessageBox::Ok));
    }

    // The reason goes on a second, smaller line below the exact message. It holds names from
    // outside: markup in it shows as it was written and makes no markup of the box.
    void ErrorBoxShowsTheReasonAsASmallerLineOfPlainText_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("path") << "cannot open the source file: No such file or directory";
        QTest::newRow("markup in a name") << "cannot open <b>x</b>.doc & <a href=\"y\">z</a>";
        // The reason holds a literal "&lt;", so its ampersand must be escaped for the rendered
        // text to show it unchanged.
        QTest::newRow("an entity") << "no key pair for &lt;key&gt;";
    }

    void ErrorBoxShowsTheReasonAsASmallerLineOfPlainText()
    {
        QFETCH(QString, reason);
        QString text;
        QString shownReason;
        bool small = false;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            const QString informative = box->informativeText();
            // The label that shows the informative text is found by matching its text, since the
            // box gives no direct access to it.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text() != informative)
                    continue;
                // Rendered as rich text, as the label shows it.
                QVERIFY(label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(informative)));
                // Rendering the HTML back to plain text must return the reason exactly. That holds
                // only if every <, > and & in it was escaped.
                QTextDocument rendered;
                rendered.setHtml(informative);
                shownReason = rendered.toPlainText();
                small = informative.startsWith(QStringLiteral("<small>"));
            }
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBoxError(nullptr, 146, reason.toStdString());
        QCOMPARE(text, QStringLiteral("Cannot decrypt."));
        QCOMPARE(shownReason, reason);
        QVERIFY(small);
    }

    void BoxWithoutAReasonHasNoSecondLine()
    {
        // The value starts non-empty, so the test also fails if the handler never ran.
        QString informative = QStringLiteral("not shown");
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            informative = box->informativeText();
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBoxError(nullptr, 146);
        QCOMPARE(informative, QString());
    }

    void QuestionBoxHasYesAndNoAndReportsTheAnswer()
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            box->button(QMessageBox::Yes)->click();
        });
        // Clicking Yes makes the call return true. The second box below clicks No and must give
        // false.
        QVERIFY(MessageBoxQuestion(nullptr, 132));
        QCOMPARE(icon, QMessageBox::Question);

        WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        QVERIFY(!MessageBoxQuestion(nullptr, 132));
    }

    void ExclamationBoxHasTheWarningIcon()
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        MessageBoxExclamation(nullptr, 123);
        QCOMPARE(icon, QMessageBox::Warning);
    }

    void TheScriptRecordsBoxesByIdAndAnswersThem()
    {
        // While the script lives, boxes are answered from its queue without appearing. Here one
        // Yes is queued.
        CMessageScript script;
        script.Answer(QMessageBox::Yes);
        QVERIFY(MessageBoxQuestion(nullptr, 114, FormatString(114, QStringLiteral("A"))));
        // The Yes was used by the first box, so the queue is empty and this question gets No.
        QVERIFY(!MessageBoxQuestion(nullptr, 139)); // queue empty: No
        MessageBoxError(nullptr, 146, "damaged container (a chunk does not decrypt)");
        // Ids are recorded in the order shown, whatever the kind of box.
        QCOMPARE(script.ShownIds(), QList<int>({114, 139, 146}));
        QCOMPARE(script.Shown()[0].m_text, QStringLiteral("Are you sure to delete destination A?"));
        QCOMPARE(script.Shown()[2].m_kind, EMessageKind::Error);
        // Boxes shown without a reason record an empty string, which keeps the list aligned with
        // ShownIds.
        QCOMPARE(script.ShownReasons(),
                 QStringList({QString(), QString(),
                              QStringLiteral("damaged container (a chunk does not decrypt)")}));
    }
};

QTEST_MAIN(StringsTest)
#include "strings_test.moc"
