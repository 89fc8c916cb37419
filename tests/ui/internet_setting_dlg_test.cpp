/*
 * Qt Test cases for the internet settings dialog. Each case opens a CDataScope, seeds the
 * repository's settings and inet.conf through Store, then runs the dialog with Run, whose callback
 * drives the dialog from inside its own event loop. Values read in the callback are copied into
 * locals and compared only after exec() returns. SSettings is the common record: SettingsOf reads
 * it from a settings object, Shown from the fields, Enter types it in, and SettingsInFile reads it
 * from inet.conf through a fresh object. CMessageScript records which messages the dialog shows.
 */
#include "app/string_table.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/key_server.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "ui/internet_setting_dlg.h"
#include "ui/pellmar_dlg.h"
#include "util/folder_paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// The five values of the settings, as the dialog shows and stores them.
struct SSettings {
    QString m_ftp;
    QString m_user;
    QString m_password;
    bool m_bAnonymous = false;
    QString m_url;
    // The defaulted equality compares all five members, which lets QCOMPARE check a whole record
    // at once.
    bool operator==(const SSettings&) const = default;
};

// The password contains a space and an '=', which the KEY=value lines of inet.conf must carry
// unchanged for the round-trip comparisons below to hold.
const SSettings kStored = {"ftp://127.0.0.1:2121/pub/me.pub", "me", "pa ss=word", false,
                           "https://keys.example.org/me.pub"};

SSettings SettingsOf(const CInternetSetting& settings)
{
    // Each std::string getter is turned into a QString by fromStdString, which reads it as UTF-8.
    return {QString::fromStdString(settings.GetFtp()), QString::fromStdString(settings.GetUser()),
            QString::fromStdString(settings.GetPassword()), settings.IsAnonymous(),
            QString::fromStdString(settings.GetUrl())};
}

CInternetSetting& Settings()
{
    // This is the object the dialog fills its fields from and writes into on OK, so tests compare
    // against it after exec().
    return *GetRepository()->m_pInternetSetting;
}

// The settings as inet.conf holds them now, read by a fresh object.
SSettings SettingsInFile()
{
    CInternetSetting fromFile;
    // A failed load returns a record whose FTP text is "cannot load", so any comparison with
    // expected settings fails visibly instead of matching defaults.
    if (!fromFile.Load(g_szDataFolder))
        return {QStringLiteral("cannot load"), {}, {}, false, {}};
    return SettingsOf(fromFile);
}

std::string InetConfPath()
{
    // Plain concatenation, so g_szDataFolder must already end with a separator.
    return g_szDataFolder + "inet.conf";
}

// Stores settings in the repository and in inet.conf, as an earlier run of the dialog would.
void Store(const SSettings& settings)
{
    CInternetSetting& target = Settings();
    target.SetFtp(settings.m_ftp.toStdString());
    target.SetUser(settings.m_user.toStdString());
    target.SetPassword(settings.m_password.toStdString());
    target.SetAnonymous(settings.m_bAnonymous);
    target.SetUrl(settings.m_url.toStdString());
    // qFatal ends the whole run, because later comparisons would mean nothing after a failed
    // store.
    if (!target.Save())
        qFatal("cannot write inet.conf");
}

QCheckBox& Anonymous(const CInternetSettingDlg& dialog)
{
    return *dialog.Control<QCheckBox>(kIdAnonymous);
}

SSettings Shown(const CInternetSettingDlg& dialog)
{
    return {Field(dialog, kIdFtpLocation).text(), Field(dialog, kIdFtpUser).text(),
            Field(dialog, kIdFtpPassword).text(), Anonymous(dialog).isChecked(),
            Field(dialog, kIdWebUrl).text()};
}

void Enter(CInternetSettingDlg& dialog, const SSettings& settings)
{
    TypeOver(Field(dialog, kIdFtpLocation), settings.m_ftp);
    TypeOver(Field(dialog, kIdFtpUser), settings.m_user);
    TypeOver(Field(dialog, kIdFtpPassword), settings.m_password);
    // A click toggles the box, so it is clicked only when its state differs from the wanted one;
    // (4, 4) is a point near the widget's top-left corner.
    if (Anonymous(dialog).isChecked() != settings.m_bAnonymous)
        QTest::mouseClick(&Anonymous(dialog), Qt::LeftButton, {}, QPoint(4, 4));
    TypeOver(Field(dialog, kIdWebUrl), settings.m_url);
}

// Runs dialog modally with steps run inside its loop, once it is the active window (where the
// application's focus widget is); exec()'s result. A dialog the steps leave open is cancelled.
int Run(CInternetSettingDlg& dialog, const std::function<void(CInternetSettingDlg*)>& steps)
{
    // The handler is registered before exec(), which blocks until the dialog closes; the callback
    // then runs inside the dialog's loop.
    WhenModal<CInternetSettingDlg>([&](CInternetSettingDlg* running) {
        // A failing QVERIFY returns only from this lambda, so the steps are skipped if the window
        // never becomes active.
        QVERIFY(QTest::qWaitForWindowActive(running));
        steps(running);
    });
    return dialog.exec();
}

SFocus FocusOf(const CInternetSettingDlg& dialog)
{
    // Only the four line edits are candidates for the focus; the checkbox is not listed.
    return FocusOf(dialog, QApplication::focusWidget(),
                   {kIdFtpLocation, kIdFtpUser, kIdFtpPassword, kIdWebUrl});
}

} // namespace

// Needed so SSettings can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SSettings)

class InternetSettingDlgTest : public QObject {
    Q_OBJECT

private slots:
    void OpensWithTheStoredSettingsAndHidesThePassword()
    {
        CDataScope data;
        Store({"ftp://host/k.pub", "me", "secret", true, "http://host/k.pub"});
        CInternetSettingDlg dialog(nullptr);
        SSettings shown;
        // It starts as Normal, so if the check never ran the comparison with Password fails.
        QLineEdit::EchoMode passwordEcho = QLineEdit::Normal;
        QString title;
        Run(dialog, [&](CInternetSettingDlg* running) {
            shown = Shown(*running);
            passwordEcho = Field(*running, kIdFtpPassword).echoMode();
            title = running->windowTitle();
        });
        QCOMPARE(shown, SSettings({"ftp://host/k.pub", "me", "secret", true, "http://host/k.pub"}));
        QCOMPARE(passwordEcho, QLineEdit::Password);
        QCOMPARE(title, QStringLiteral("Internet settings"));
    }

    void OkStoresWhatWasEnteredAndWritesInetConf_data()
    {
        QTest::addColumn<SSettings>("entered");
        // A default SSettings has empty strings and anonymous off.
        QTest::newRow("all empty, not anonymous") << SSettings();
        QTest::newRow("account") << kStored;
        // Anonymous leaves the account fields as they are, and they are stored too.
        QTest::newRow("anonymous with an account")
            << SSettings {"ftp://host/a/b/k.pub", "someone", "typed", true, "https://host/k.pub"};
        // Only the beginning of a location is looked at.
        QTest::newRow("schemes alone") << SSettings {"ftp://", "", "", false, "http://"};
    }

    void OkStoresWhatWasEnteredAndWritesInetConf()
    {
        QFETCH(SSettings, entered);
        CDataScope data;
        // The opposite anonymous flag forces Enter to click the checkbox, and every text differs
        // from what is entered.
        Store({"ftp://old/k.pub", "old", "old password", !entered.m_bAnonymous, "http://old/"});
        CMessageScript script;
        CInternetSettingDlg dialog(nullptr);
        bool accountEnabled = false;
        const int result = Run(dialog, [&](CInternetSettingDlg* running) {
            Enter(*running, entered);
            // This is read after Enter, so the "anonymous with an account" row shows the account
            // fields stay editable while Anonymous is checked.
            accountEnabled = Field(*running, kIdFtpUser).isEnabled() &&
                             Field(*running, kIdFtpPassword).isEnabled();
            PressOk(*running);
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(accountEnabled);
        QCOMPARE(SettingsOf(Settings()), entered);
        QCOMPARE(SettingsInFile(), entered);
        // The password is kept protected, never as it was typed.
        QFile conf(QString::fromStdString(InetConfPath()));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = conf.readAll().split('\n');
        // Five lines ending in "\r\n" split on '\n' give six pieces: for example, "A\r\nB\r\n"
        // gives {"A\r", "B\r", ""}.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], "FTP=" + entered.m_ftp.toUtf8() + "\r");
        // "PASSWORD=" is 9 bytes and "\r" is 1, so more than 20 means the protected form is over
        // 10 bytes, even for an empty password.
        QVERIFY(lines[2].startsWith("PASSWORD=") && lines[2].size() > 20);
        // An empty password is skipped, since every line contains an empty byte array.
        QVERIFY(entered.m_password.isEmpty() || !lines[2].contains(entered.m_password.toUtf8()));
        QCOMPARE(lines[3], QByteArray(entered.m_bAnonymous ? "ANONYMOUS=1\r" : "ANONYMOUS=0\r"));
        // The write must not leave its temporary file behind.
        QCOMPARE(TempFolderEntries(), QStringList());
    }

    // Each wrong location is refused with its message and its field gets the focus; the FTP
    // location is looked at first, and only the first failure is reported. Nothing is stored.
    void WrongLocationsAreRefusedInOrder_data()
    {
        QTest::addColumn<QString>("ftp");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("field");
        QTest::newRow("upper-case FTP scheme") << "FTP://host/k.pub"
                                               << "http://host/k.pub" << kIdsFtpWrong << kIdFtpLocation;
        QTest::newRow("http as FTP location") << "http://host/k.pub"
                                              << "http://host/k.pub" << kIdsFtpWrong << kIdFtpLocation;
        // The FTP location is checked first, so its message wins even though the URL is malformed
        // as well.
        QTest::newRow("both malformed") << "host/k.pub"
                                        << "www.host/k.pub" << kIdsFtpWrong << kIdFtpLocation;
        QTest::newRow("malformed URL") << "ftp://host/k.pub"
                                       << "www.host/k.pub" << kIdsUrlWrong << kIdWebUrl;
        // An empty FTP location passes its check, so these rows reach the URL check.
        QTest::newRow("upper-case HTTP scheme") << ""
                                                << "HTTP://host/k.pub" << kIdsUrlWrong << kIdWebUrl;
        QTest::newRow("ftp as web URL") << ""
                                        << "ftp://host/k.pub" << kIdsUrlWrong << kIdWebUrl;
    }

    void WrongLocationsAreRefusedInOrder()
    {
        QFETCH(QString, ftp);
        QFETCH(QString, url);
        QFETCH(int, message);
        QFETCH(int, field);
        CDataScope data;
        Store(kStored);
        // The stamp taken before the dialog opens shows a refused OK did not rewrite the file.
        const SFileStamp before = StampOf(InetConfPath());
        CMessageScript script;
        CInternetSettingDlg dialog(nullptr);
        SFocus focus;
        const int result = Run(dialog, [&](CInternetSettingDlg* running) {
            // Anonymous and the new account values are entered too; none of them may reach the
            // repository.
            Enter(*running, {ftp, "new user", "new password", true, url});
            PressOk(*running);
            focus = FocusOf(*running);
        });
        ExpectRefusedAt(script, message, focus, result, field);
        QCOMPARE(SettingsOf(Settings()), kStored);
        QVERIFY(StampOf(InetConfPath()) == before);
    }

    // The message texts and boxes as the user sees them.
    void RefusalsAreErrorBoxes()
    {
        CDataScope data;
        CInternetSettingDlg dialog(nullptr);
        QStringList texts;
        QList<QMessageBox::Icon> icons;
        QStringList captions;
        Run(dialog, [&](CInternetSettingDlg* running) {
            // The first pass fails the FTP check; the second passes it with an empty location and
            // then fails the URL check, because "https//h/k" lacks the colon.
            for (const QString& ftp : {QStringLiteral("FTP://h/k"), QStringLiteral("")}) {
                // A handler is set up before each press, so each error box is recorded and closed.
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    texts << box->text();
                    icons << box->icon();
                    captions << box->windowTitle();
                    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
                    box->button(QMessageBox::Ok)->click();
                });
                Enter(*running, {ftp, "", "", false, "https//h/k"});
                PressOk(*running);
            }
        });
        QCOMPARE(texts, QStringList({QStringLiteral("FTP configurations is wrong."),
                                     QStringLiteral("URL configurations is wrong.")}));
        QCOMPARE(icons, QList<QMessageBox::Icon>({QMessageBox::Critical, QMessageBox::Critical}));
        QCOMPARE(captions,
                 QStringList({QStringLiteral("Pellmar-Gate"), QStringLiteral("Pellmar-Gate")}));
    }

    void CancelAfterEditingChangesNothing()
    {
        CDataScope data;
        Store(kStored);
        const SFileStamp before = StampOf(InetConfPath());
        CMessageScript script;
        CInternetSettingDlg dialog(nullptr);
        const int result = Run(dialog, [&](CInternetSettingDlg* running) {
            Enter(*running, {"ftp://other/k", "other", "other", true, "http://other/k"});
            // Cancel after editing must discard every typed value.
            Click(*running, kIdCancel);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(SettingsOf(Settings()), kStored);
        QVERIFY(StampOf(InetConfPath()) == before);
    }

    // inet.conf cannot be written: the temp folder its new content goes to first is a file, or a
    // folder stands where inet.conf must go. The message is shown, the dialog stays open with the
    // focus where it was, the values in memory are the new ones, and the file keeps what it held.
    void AFailedWriteIsReportedAndKeepsTheDialogOpen_data()
    {
        QTest::addColumn<bool>("tempFolderIsAFile");
        QTest::newRow("temp folder is a file") << true;
        QTest::newRow("inet.conf is a folder") << false;
    }

    void AFailedWriteIsReportedAndKeepsTheDialogOpen()
    {
        QFETCH(bool, tempFolderIsAFile);
        CDataScope data;
        Store(kStored);
        const SFileStamp before = StampOf(InetConfPath());
        const QString tempFolder = QString::fromStdString(g_szTempFolder);
        const QString inetConf = QString::fromStdString(InetConfPath());
        if (tempFolderIsAFile) {
            // The temp folder is removed and a file is created at its path without the trailing
            // separator, so a temporary file inside it cannot be created.
            QVERIFY(QDir(tempFolder).removeRecursively());
            QFile blocker(tempFolder.chopped(1));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // A directory now stands at inet.conf's path.
            QVERIFY(QFile::remove(inetConf));
            QVERIFY(QDir().mkdir(inetConf));
        }
        const SSettings entered = {"ftp://new/k.pub", "new", "new password", true, "http://new/"};
        CMessageScript script;
        CInternetSettingDlg dialog(nullptr);
        SFocus focus;
        const int result = Run(dialog, [&](CInternetSettingDlg* running) {
            Enter(*running, entered);
            PressOk(*running);
            focus = FocusOf(*running);
        });
        QCOMPARE(script.ShownIds(), QList<int>({kIdsInternetSettingsNotWritten}));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QCOMPARE(script.Shown()[0].m_text, QStringLiteral("Failed to write Internet Settings."));
        QCOMPARE(script.ShownReasons(),
                 QStringList(
                     {tempFolderIsAFile
                          ? "cannot write a temporary file in " + tempFolder + ": Not a directory"
                          : "cannot write " + inetConf + ": Is a directory"}));
        QVERIFY(focus.m_bOpen);
        QVERIFY(focus.m_bOnOk);
        // Rejected because the steps leave the dialog open and Run cancels it.
        QCOMPARE(result, int(QDialog::Rejected));
        // Memory already holds the new values even though the write failed.
        QCOMPARE(SettingsOf(Settings()), entered);
        if (tempFolderIsAFile) {
            QVERIFY(StampOf(InetConfPath()) == before);
            QCOMPARE(SettingsInFile(), kStored); // what the next start reads
        } else {
            QVERIFY(QFileInfo(inetConf).isDir());
            QCOMPARE(TempFolderEntries(), QStringList());
        }
    }

    // The main window's menu entry runs the dialog as the active window.
    void TheMainWindowsMenuOpensIt()
    {
        CDataScope data;
        Store(kStored);
        CPellmarDlg window;
        bool active = false;
        SSettings shown;
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) {
            WhenModal<CInternetSettingDlg>([&](CInternetSettingDlg* dialog) {
                // The main window's m_pActiveWnd must point at the running dialog.
                active = window.m_pActiveWnd == dialog;
                shown = Shown(*dialog);
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            // The third action of the first QMenu found; its label is checked next, so a menu in
            // another order fails the test.
            QAction* entry = window.findChild<QMenu*>()->actions().at(2);
            QCOMPARE(entry->text(), QStringLiteral("&Internet Settings..."));
            entry->trigger();
            // Once the dialog is closed, the active window is the main window again.
            QCOMPARE(window.m_pActiveWnd, &window);
        });
        window.exec();
        QVERIFY(active);
        QCOMPARE(shown, kStored);
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test.
QTEST_MAIN(InternetSettingDlgTest)
#include "internet_setting_dlg_test.moc"
