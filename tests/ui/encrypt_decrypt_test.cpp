#include "app/repository.h"
#include "app/string_table.h"
#include "crypto/file_decryption.h"
#include "crypto/file_encryption.h"
#include "crypto/key_fingerprint.h"
#include "crypto/key_generator.h"
#include "crypto/pem_text.h"
#include "net/curl_library.h"
#include "support/data_scope.h"
#include "support/dialog_driver.h"
#include "support/dialog_watch.h"
#include "support/key_server.h"
#include "support/key_test_support.h"
#include "support/message_script.h"
#include "support/modal.h"
#include "ui/file_dialogs.h"
#include "ui/pellmar_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/strings.h"
#include "util/folder_paths.h"

#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// 2021-03-04 05:06:07.890 UTC: the source's last-write time, which the restored file gets back.
constexpr time_t kSourceSeconds = 1614834367;
constexpr long kSourceNanoseconds = 890000000;

// Rows of the destinations every test starts with.
constexpr int kKeyRow = 0;         // Bob, whose URL serves a public key file
constexpr int kWebPageRow = 1;     // Page, whose URL serves a web page
constexpr int kUnreachableRow = 2; // Gone, where nothing answers
constexpr int kSlowRow = 3;        // Slow, whose server answers with the key after 10 s

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

qint64 LastWriteMs(const QString& path)
{
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// Runs fn inside the event loop as soon as condition holds, looking every 10 ms. The wait is
// bounded: after 10 s the test program stops instead of waiting on.
void WhenTrue(const std::function<bool()>& condition, const std::function<void()>& fn)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [clock, tick, condition, fn] {
        if (condition()) {
            fn();
            *tick = nullptr; // the timer runs a copy of this lambda, so this frees only the cycle
            return;
        }
        if (clock->elapsed() > 10000)
            qFatal("the condition did not come true within 10 s");
        QTimer::singleShot(10, qApp, *tick);
    };
    QTimer::singleShot(0, qApp, *tick);
}

} // namespace

class EncryptDecryptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("no_proxy", "*");
        m_pServer = std::make_unique<CKeyServer>();
        QVERIFY(m_generator.Generate());
        QVERIFY(m_otherGenerator.Generate());
        const CDataScope data; // the program's temp folder, through which key files are written
        m_pServer->PublishKey(Pair(), "key.pub");
        m_pServer->PublishText("page.html", "<html><body>Our keys are elsewhere.</body></html>\n");
    }

    void cleanupTestCase() { m_pServer.reset(); }

    // Every test starts with the three destinations, the user's own key pair registered, and a
    // folder of files with report.doc in it.
    void init()
    {
        m_pData = std::make_unique<CDataScope>(CDataScope::Destinations {
            {"Bob", m_pServer->Url("key.pub")},
            {"Page", m_pServer->Url("page.html")},
            {"Gone", kUnreachableUrl},
            {"Slow", m_pServer->Url("delay/10/key.pub")},
        });
        RegisterKeyPair(Pair(), "Mine");
        m_pWork = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_pWork->path()).mkdir(QStringLiteral("restored")));
        QByteArray content;
        for (int i = 0; i < 20000; ++i)
            content.append(char(i * 7 + i / 256));
        WriteFile(Source(), content);
        const timespec times[2] = {{kSourceSeconds, kSourceNanoseconds},
                                   {kSourceSeconds, kSourceNanoseconds}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(Source()).constData(), times, 0), 0);
    }

    // Whatever a test did, no file of the program is left in its temp folder.
    void cleanup()
    {
        const QStringList left = TempFolderEntries();
        m_pWork.reset();
        m_pData.reset();
        QCOMPARE(left, QStringList());
    }

    void NameFiltersComeFromTheFilterStrings_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("115") << LoadString(kIdsEncryptedFilesFilter)
                             << QStringList({QStringLiteral("Encrypted files(*.enp) (*.enp)"),
                                             QStringLiteral("All files(*.*) (*)")});
        QTest::newRow("145") << LoadString(kIdsAllFilesFilter)
                             << QStringList({QStringLiteral("All files(*.*) (*)")});
        QTest::newRow("several patterns")
            << QStringLiteral("Texts(*.txt;*.md)|*.txt;*.md||")
            << QStringList({QStringLiteral("Texts(*.txt;*.md) (*.txt *.md)")});
        QTest::newRow("none") << QStringLiteral("||") << QStringList();
    }

    void NameFiltersComeFromTheFilterStrings()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(NameFiltersOf(filter), expected);
    }

    // The whole round through the real dialogs: Encrypt for Bob, typing the container's name
    // without its extension, then Decrypt from the menu, typing the output name likewise.
    void EncryptsThroughTheDialogsAndDecryptsFromTheMenu()
    {
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        SFileDialogSeen open;
        SFileDialogSeen save;
        {
            CPellmarDlg window; // one main window at a time
            RunMainWindow(window, [&] {
                List(window).setCurrentRow(kKeyRow);
                WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                    open = Look(window, dialog);
                    WhenModal<QFileDialog>([&](QFileDialog* next) {
                        save = Look(window, next);
                        TypeFileName(next, Work("out"));
                    });
                    ChooseFile(dialog, Source());
                });
                Click(window, kIdEncrypt);
            });
        }
        QVERIFY(script.Shown().isEmpty());
        QVERIFY(open.m_bActive);
        QCOMPARE(open.m_mode, QFileDialog::AcceptOpen);
        QCOMPARE(open.m_fileMode, QFileDialog::ExistingFile);
        QCOMPARE(open.m_defaultSuffix, QString());
        QVERIFY(save.m_bActive);
        QCOMPARE(save.m_mode, QFileDialog::AcceptSave);
        QCOMPARE(save.m_proposedName, QStringLiteral("report.enp"));
        QCOMPARE(save.m_filters, NameFiltersOf(LoadString(kIdsEncryptedFilesFilter)));
        QCOMPARE(save.m_shownFilter, QStringLiteral("Encrypted files(*.enp)"));
        QCOMPARE(save.m_defaultSuffix, QStringLiteral("enp"));
        QVERIFY(QFileInfo::exists(Work("out.enp")));
        QVERIFY(!QFileInfo::exists(Work("out")));
        const std::string requests = log.NewText();
        QCOMPARE(RequestCount(requests), 1);
        QVERIFY(requests.find("GET /key.pub?") != std::string::npos);

        CPellmarDlg again;
        SFileDialogSeen output;
        RunMainWindow(again, [&] {
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                open = Look(again, dialog);
                WhenModal<QFileDialog>([&](QFileDialog* next) {
                    output = Look(again, next);
                    TypeFileName(next, Work("restored/report"));
                });
                ChooseFile(dialog, Work("out.enp"));
            });
            again.findChild<QMenu*>()->actions().at(0)->trigger(); // "&Decrypt..."
        });
        QVERIFY(script.Shown().isEmpty());
        QVERIFY(open.m_bActive);
        QCOMPARE(open.m_mode, QFileDialog::AcceptOpen);
        QCOMPARE(open.m_fileMode, QFileDialog::ExistingFile);
        QCOMPARE(open.m_filters, NameFiltersOf(LoadString(kIdsEncryptedFilesFilter)));
        QCOMPARE(open.m_defaultSuffix, QStringLiteral("enp"));
        QVERIFY(output.m_bActive);
        QCOMPARE(output.m_mode, QFileDialog::AcceptSave);
        QCOMPARE(output.m_proposedName, QStringLiteral("report.doc"));
        QCOMPARE(output.m_filters, QStringList({QStringLiteral("All files(*.*) (*)")}));
        QCOMPARE(output.m_shownFilter, QStringLiteral("All files(*.*)"));
        QCOMPARE(output.m_defaultSuffix, QString());
        QCOMPARE(again.m_nFileDialogResult, 1);
        ExpectRestored(Work("restored/report"));
    }

    // The Save As dialog proposes the source's name, without its folder, with its last extension
    // replaced by ".enp".
    void ProposesTheSourceNameWithEnp_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("no extension") << "my.dir/README"
                                      << "README.enp";
        QTest::newRow("two extensions") << "a.b.c"
                                        << "a.b.enp";
        QTest::newRow("hidden file") << ".profile"
                                     << ".profile.enp";
        QTest::newRow("container") << "photo.enp"
                                   << "photo.enp";
    }

    void ProposesTheSourceNameWithEnp()
    {
        QFETCH(QString, source);
        QFETCH(QString, proposed);
        QVERIFY(QDir(m_pWork->path()).mkpath(QFileInfo(Work(source)).path()));
        WriteFile(Work(source), "text");
        CMessageScript script;
        CPellmarDlg window;
        QString shown;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QFileDialog>([&](QFileDialog* next) {
                    shown = Look(window, next).m_proposedName;
                    next->reject();
                });
                ChooseFile(dialog, Work(source));
            });
            Click(window, kIdEncrypt);
        });
        QCOMPARE(shown, proposed);
        QVERIFY(script.Shown().isEmpty());
    }

    // File dialogs open where the files are: Encrypt's Save As beside the source, the output-name
    // dialog beside the container, and an Open dialog in the folder of the file last opened.
    void FileDialogsOpenWhereTheFilesAre()
    {
        QVERIFY(QDir(m_pWork->path()).mkdir(QStringLiteral("box")));
        MakeContainer(Work("box/report.enp"));
        CMessageScript script;
        CPellmarDlg window;
        QString saveFolder;
        QString openFolder;
        QString outputFolder;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QFileDialog>([&](QFileDialog* next) {
                    saveFolder = next->directory().absolutePath();
                    next->reject();
                });
                ChooseFile(dialog, Source());
            });
            Click(window, kIdEncrypt);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                openFolder = dialog->directory().absolutePath();
                dialog->reject();
            });
            window.findChild<QMenu*>()->actions().at(0)->trigger(); // "&Decrypt..."
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                outputFolder = dialog->directory().absolutePath();
                dialog->reject();
            });
            window.DoDecrypt(Work("box/report.enp"));
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(saveFolder, m_pWork->path());
        QCOMPARE(openFolder, m_pWork->path());
        QCOMPARE(outputFolder, Work("box"));
    }

    // The first dropped file is decrypted, whatever else comes with it.
    void DroppedContainerIsDecryptedWithItsTime()
    {
        MakeContainer(Work("report.enp"));
        CMessageScript script;
        CPellmarDlg window;
        QString proposed;
        RunMainWindow(window, [&] {
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                proposed = Look(window, dialog).m_proposedName;
                ChooseFile(dialog, Work("restored/report.doc"));
            });
            Drop(window, {Work("report.enp"), Source()});
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(proposed, QStringLiteral("report.doc"));
        ExpectRestored(Work("restored/report.doc"));
    }

    // Qt's own question before a file is replaced: No keeps the dialog, whose Cancel then ends
    // the decryption quietly; Yes replaces the file.
    void OutputDialogAsksBeforeReplacingAFile()
    {
        MakeContainer(Work("report.enp"));
        WriteFile(Work("restored/report.doc"), "old");
        CMessageScript script;
        CPellmarDlg window;
        QString question;
        int resultAfterNo = 0;
        RunMainWindow(window, [&] {
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    question = box->text();
                    box->button(QMessageBox::No)->click();
                });
                TypeFileName(dialog, Work("restored/report.doc"));
                QVERIFY(dialog->isVisible());
                dialog->reject();
            });
            Drop(window, {Work("report.enp")});
            resultAfterNo = window.m_nFileDialogResult;
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QMessageBox>(
                    [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
                TypeFileName(dialog, Work("restored/report.doc"));
            });
            Drop(window, {Work("report.enp")});
        });
        QVERIFY(question.contains(QStringLiteral("already exists")));
        QCOMPARE(resultAfterNo, 2);
        QVERIFY(script.Shown().isEmpty());
        ExpectRestored(Work("restored/report.doc"));
    }

    void CancelledOutputDialogShowsAndWritesNothing()
    {
        MakeContainer(Work("report.enp"));
        const QStringList before = WorkEntries();
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
            window.DoDecrypt(Work("report.enp"));
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(window.m_nFileDialogResult, 2);
        QCOMPARE(WorkEntries(), before);
    }

    // A file no own key pair opens fails before anyone is asked for a name.
    // The reason line says which of them it was.
    void UnopenableFilesSayCannotDecryptWithoutTheOutputDialog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // "GUID" stands for the key GUID
        QTest::newRow("not a container") << "text"
                                         << "not a container (bad magic)";
        QTest::newRow("empty file") << "empty"
                                    << "not a container (shorter than its 64-byte header)";
        QTest::newRow("key pair not in the list") << "foreign"
                                                  << "no key pair for key GUID";
    }

    void UnopenableFilesSayCannotDecryptWithoutTheOutputDialog()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = Work("dropped.enp");
        if (kind == QStringLiteral("text"))
            WriteFile(path,
                      "This is no container, although it is longer than a container's header.\n");
        else if (kind == QStringLiteral("empty"))
            WriteFile(path, {});
        else
            MakeContainer(path);
        if (kind == QStringLiteral("foreign"))
            QVERIFY(GetRepository()->m_pKeyPairList->RemoveAt(0));
        const QStringList before = WorkEntries();
        CMessageScript script;
        const CDialogWatch<QFileDialog> fileDialogs;
        CPellmarDlg window;
        RunMainWindow(window, [&] { Drop(window, {path}); });
        QCOMPARE(script.ShownIds(), QList<int>({kIdsCannotDecrypt}));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QCOMPARE(script.ShownReasons(),
                 QStringList({reason.replace(QStringLiteral("GUID"),
                                             QString::fromStdString(Pair().GetGuid()))}));
        QCOMPARE(fileDialogs.Count(), 0);
        QCOMPARE(WorkEntries(), before);
    }

    void CancelledDecryptOpenDialogDoesNothing()
    {
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
            window.OnDecrypt();
        });
        QVERIFY(script.Shown().isEmpty());
    }

    // Without the recipient's key nothing is asked: the message comes after the download is gone.
    void KeyProblemsStopEncryptBeforeAnyDialog_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("web page") << kWebPageRow << 147
                                  << QString::fromStdString(m_pServer->Url("page.html") + ": " +
                                                            kWebPageReason);
        QTest::newRow("unreachable")
            << kUnreachableRow << 134 << "Couldn't connect to server (127.0.0.1 port 1)";
    }

    void KeyProblemsStopEncryptBeforeAnyDialog()
    {
        QFETCH(int, row);
        QFETCH(int, message);
        QFETCH(QString, reason);
        const QStringList before = WorkEntries();
        CMessageScript script;
        QStringList tempFilesAtMessage {QStringLiteral("not shown")};
        script.OnShown([&](const SMessage&) { tempFilesAtMessage = TempFolderEntries(); });
        const CDialogWatch<QFileDialog> fileDialogs;
        ClickEncrypt(row);
        QCOMPARE(script.ShownIds(), QList<int>({message}));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QCOMPARE(script.ShownReasons(), QStringList({reason}));
        QCOMPARE(tempFilesAtMessage, QStringList());
        QCOMPARE(fileDialogs.Count(), 0);
        QCOMPARE(WorkEntries(), before);
    }

    // A key too weak to protect anything stops Encrypt before any dialog, with why, and is not
    // recorded: one of 1024 bits made by the openssl tool, one with exponent 1 and one with 4.
    void WeakKeysStopEncryptBeforeAnyDialog()
    {
        const QStringList before = WorkEntries();
        for (const SWeakKeyFile& weak : WeakKeyFiles()) {
            const std::string url = m_pServer->Url(weak.m_name + ".pub");
            m_pServer->PublishText(weak.m_name + ".pub", weak.m_image);
            QVERIFY(m_pData->List().InsertAt(-1, CDestination(weak.m_name, url)));
            const int row = m_pData->List().GetCount() - 1;
            CMessageScript script;
            const CDialogWatch<QFileDialog> fileDialogs;
            ClickEncrypt(row);
            QCOMPARE(script.ShownIds(), QList<int>({kIdsFailedToEncrypt}));
            QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
            QCOMPARE(script.ShownReasons(),
                     QStringList({QString::fromStdString(
                         "the key at " + url +
                         " is too weak to protect anything: " + weak.m_weakness)}));
            QCOMPARE(fileDialogs.Count(), 0);
        }
        QCOMPARE(WorkEntries(), before);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(g_szDataFolder + "known_keys.conf")));
    }

    // Carol's URL first serves the user's own public key, which the first Encrypt records without
    // a word; then another key under the same GUID, as someone on the way could serve it. The
    // warning names both fingerprints; Cancel (Escape) ends the command before any file dialog,
    // and "Use the new key" encrypts for the new key and records it.
    void AChangedKeyIsWarnedOfBeforeAnythingIsEncrypted()
    {
        CMessageScript script;
        const std::string url = m_pServer->Url("carol.pub");
        m_pServer->PublishKey(Pair(), "carol.pub");
        QVERIFY(m_pData->List().InsertAt(-1, CDestination("Carol", url)));
        const int carol = m_pData->List().GetCount() - 1;
        const std::string knownKeys = g_szDataFolder + "known_keys.conf";
        {
            const CDialogWatch<QFileDialog> fileDialogs;
            ClickEncrypt(carol);
            QCOMPARE(fileDialogs.Count(), 1);
        }
        const QByteArray recorded = ReadAll(QString::fromStdString(knownKeys));
        const std::string oldLines = FingerprintOfKey(Pair().GetKey())->HexLines();
        QVERIFY(recorded.contains(FingerprintOfKey(Pair().GetKey())->HexText().c_str()));

        CKeyPair& other = *m_otherGenerator.GetKeyPair();
        other.SetGuid(Pair().GetGuid());
        m_pServer->PublishKey(other, "carol.pub");
        const std::string newLines = FingerprintOfKey(other.GetKey())->HexLines();
        QString warning;
        {
            const CDialogWatch<QFileDialog> fileDialogs;
            CPellmarDlg window;
            RunMainWindow(window, [&] {
                List(window).setCurrentRow(carol);
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    warning = box->text();
                    QCOMPARE(box->windowTitle(), LoadString(kIdsCaption));
                    QCOMPARE(box->icon(), QMessageBox::Warning);
                    QCOMPARE(box->textFormat(), Qt::PlainText);
                    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                    QTest::keyClick(box, Qt::Key_Escape);
                });
                Click(window, kIdEncrypt);
            });
            QCOMPARE(fileDialogs.Count(), 0);
        }
        for (const std::string& shown :
             {std::string("\"Carol\""), url, oldLines, newLines, std::string("not verified")})
            QVERIFY2(warning.contains(QString::fromStdString(shown)), qPrintable(warning));
        QCOMPARE(ReadAll(QString::fromStdString(knownKeys)), recorded);
        QCOMPARE(WorkEntries(),
                 QStringList({QStringLiteral("report.doc"), QStringLiteral("restored")}));
        QVERIFY(script.Shown().isEmpty());

        {
            CPellmarDlg window;
            RunMainWindow(window, [&] {
                List(window).setCurrentRow(carol);
                WhenModal<QMessageBox>([&](QMessageBox* box) {
                    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                        WhenModal<QFileDialog>(
                            [&](QFileDialog* next) { TypeFileName(next, Work("carol")); });
                        ChooseFile(dialog, Source());
                    });
                    ClickUseTheNewKey(box);
                });
                Click(window, kIdEncrypt);
            });
        }
        QVERIFY(ReadAll(QString::fromStdString(knownKeys))
                    .contains(FingerprintOfKey(other.GetKey())->HexText().c_str()));
        // The container opens with the new key only.
        const std::string container = QFile::encodeName(Work("carol.enp")).toStdString();
        const auto restoreWith = [&](const CKeyPair& pair) {
            return DecryptFile(
                container,
                [&](const std::string&) {
                    auto copy = std::make_unique<CKeyPair>();
                    std::string publicPem;
                    CSecretText privatePem;
                    if (EncodePublicPem(pair.GetKey(), publicPem) &&
                        EncodePrivatePem(pair.GetKey(), privatePem))
                        (void)copy->LoadPem(&publicPem, &privatePem.Get());
                    copy->SetGuid(pair.GetGuid());
                    return copy;
                },
                [&](const std::string&) {
                    return std::optional<std::string>(
                        QFile::encodeName(Work("restored/carol.doc")).toStdString());
                });
        };
        QCOMPARE(restoreWith(Pair()), EDecryptResult::Failed);
        QCOMPARE(restoreWith(other), EDecryptResult::Decrypted);
        ExpectRestored(Work("restored/carol.doc"));
    }

    // "Use the new key" over the key recorded for Bob records his served key only for a container
    // made with it: a cancelled Open or Save As dialog and a failed encryption leave
    // known_keys.conf as it was. A record that cannot be saved once the container is made is
    // said, and the container stays.
    void AChosenNewKeyIsRecordedOnlyForAContainerMadeWithIt_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Open cancelled") << "cancel Open";
        QTest::newRow("Save As cancelled") << "cancel Save As";
        QTest::newRow("source gone") << "fail";
        QTest::newRow("encrypted") << "encrypt";
        QTest::newRow("known keys cannot be saved") << "unsavable";
    }

    void AChosenNewKeyIsRecordedOnlyForAContainerMadeWithIt()
    {
        QFETCH(QString, end);
        const QString knownKeys = QString::fromStdString(g_szDataFolder + "known_keys.conf");
        const QByteArray recorded = QByteArray::fromStdString(RecordedOtherKey());
        WriteFile(knownKeys, recorded);
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QMessageBox>([&](QMessageBox* warning) {
                WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                    if (end == QStringLiteral("cancel Open")) {
                        dialog->reject();
                        return;
                    }
                    WhenModal<QFileDialog>([&](QFileDialog* next) {
                        if (end == QStringLiteral("cancel Save As")) {
                            next->reject();
                            return;
                        }
                        if (end == QStringLiteral("fail"))
                            QVERIFY(QFile::remove(Source()));
                        // A FIFO in the file's place: it can be neither read nor replaced.
                        if (end == QStringLiteral("unsavable"))
                            QVERIFY(QFile::remove(knownKeys) &&
                                    ::mkfifo(QFile::encodeName(knownKeys).constData(), 0600) == 0);
                        TypeFileName(next, Work("out"));
                    });
                    ChooseFile(dialog, Source());
                });
                ClickUseTheNewKey(warning);
            });
            Click(window, kIdEncrypt);
        });
        const bool made = end == QStringLiteral("encrypt") || end == QStringLiteral("unsavable");
        QCOMPARE(QFileInfo::exists(Work("out.enp")), made);
        if (end == QStringLiteral("encrypt")) {
            QVERIFY(script.Shown().isEmpty());
            QVERIFY(
                ReadAll(knownKeys).contains(FingerprintOfKey(Pair().GetKey())->HexText().c_str()));
        } else if (end == QStringLiteral("unsavable")) {
            QCOMPARE(script.Shown().size(), 1);
            QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
            QCOMPARE(script.Shown()[0].m_text,
                     QStringLiteral("The known keys (known_keys.conf in the data folder) cannot be "
                                    "read or saved."));
        } else {
            QCOMPARE(script.ShownIds(), end == QStringLiteral("fail")
                                            ? QList<int>({kIdsFailedToEncrypt})
                                            : QList<int>());
            QCOMPARE(ReadAll(knownKeys), recorded);
        }
    }

    // Bob's URL recorded with another key, as known_keys.conf would hold it after his key changed.
    std::string RecordedOtherKey()
    {
        return "TOTAL=1\r\n[0]\r\nURL=" + m_pServer->Url("key.pub") +
               "\r\nGUID=" + Pair().GetGuid() + "\r\nFINGERPRINT=" +
               FingerprintOfKey(m_otherGenerator.GetKeyPair()->GetKey())->HexText() +
               "\r\nSEEN=20261212203000123\r\nVERIFIED=1\r\n";
    }

    // The text of the warning Encrypt for the destination at row shows, answered with Escape.
    QString EncryptWarns(int row)
    {
        QString warning;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(row);
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                warning = box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            });
            Click(window, kIdEncrypt);
        });
        return warning;
    }

    // Every spelling of Bob's URL meets the key recorded for it: each warns that the key changed.
    void EverySpellingOfAUrlMeetsItsRecordedKey()
    {
        const std::string url = m_pServer->Url("key.pub");
        const std::string known = RecordedOtherKey();
        WriteFile(QString::fromStdString(g_szDataFolder + "known_keys.conf"),
                  QByteArray::fromStdString(known));
        const std::string folder = url.substr(0, url.rfind('/'));
        const std::size_t port = url.rfind(':') + 1;
        for (const std::string& spelling :
             {url, folder + "/./key.pub", folder + "/%6Bey.pub", url + "#x", url + "?",
              url.substr(0, port) + "0" + url.substr(port)}) {
            QVERIFY(m_pData->List().InsertAt(-1, CDestination("Bob " + spelling, spelling)));
            CMessageScript script;
            const CDialogWatch<QFileDialog> fileDialogs;
            const QString warning = EncryptWarns(m_pData->List().GetCount() - 1);
            QVERIFY2(warning.contains(QStringLiteral("is not the one recorded for it")),
                     qPrintable(warning));
            QCOMPARE(fileDialogs.Count(), 0);
            QCOMPARE(ReadAll(QString::fromStdString(g_szDataFolder + "known_keys.conf")),
                     QByteArray::fromStdString(known));
        }
    }

    // A damaged known_keys.conf stops Encrypt with the file's path and why, and stays as it was:
    // read as empty, it would let Bob's key in as a first use over the key recorded for him.
    void ADamagedKnownKeysFileStopsEncryptAndStaysAsItWas()
    {
        const std::string path = g_szDataFolder + "known_keys.conf";
        const std::string good = RecordedOtherKey();
        const std::string entry = good.substr(good.find("[0]"));
        const std::pair<std::string, std::string> damaged[] = {
            {entry, "it does not begin with a valid TOTAL= line"},
            {"TOTAL=0\r\n" + entry, "line 2: more entries than the 0 its TOTAL= line announces"},
            {"garbage\x7f\n", "it does not begin with a valid TOTAL= line"},
            {good.substr(0, good.size() - 2), "it is cut short after line 7"},
        };
        const QString text = QStringLiteral(
            "The known keys (known_keys.conf in the data folder) cannot be read or saved.");
        for (const auto& [content, reason] : damaged) {
            WriteFile(QString::fromStdString(path), QByteArray::fromStdString(content));
            CMessageScript script;
            const CDialogWatch<QFileDialog> fileDialogs;
            const CDialogWatch<QMessageBox> warnings;
            ClickEncrypt(0);
            QCOMPARE(warnings.Count(), 0);
            QCOMPARE(script.Shown().size(), 1);
            QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
            QCOMPARE(script.Shown()[0].m_text, text);
            QCOMPARE(script.ShownReasons(),
                     QStringList({QString::fromStdString(path + ": " + reason)}));
            QCOMPARE(fileDialogs.Count(), 0);
            QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray::fromStdString(content));
        }
        // A folder and a FIFO in the file's place are named with why, and left where they are.
        QVERIFY(QFile::remove(QString::fromStdString(path)));
        for (const bool fifo : {false, true}) {
            QCOMPARE(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
            CMessageScript script;
            const CDialogWatch<QFileDialog> fileDialogs;
            const CDialogWatch<QMessageBox> warnings;
            ClickEncrypt(0);
            QCOMPARE(warnings.Count(), 0);
            QCOMPARE(script.ShownReasons().size(), 1);
            QVERIFY2(script.ShownReasons()[0].startsWith(QString::fromStdString(path + ": ")),
                     qPrintable(script.ShownReasons()[0]));
            QCOMPARE(fileDialogs.Count(), 0);
            struct stat status {};
            QCOMPARE(::stat(path.c_str(), &status), 0);
            QVERIFY(fifo ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode));
            QCOMPARE(fifo ? ::unlink(path.c_str()) : ::rmdir(path.c_str()), 0);
        }
    }

    // String 134 is worded as a question, but without the key there is nothing to go on with: it
    // comes as an error with OK only.
    void UnreachableKeyIsAnErrorBoxWithOkOnly()
    {
        CPellmarDlg window;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool active = false;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kUnreachableRow);
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                active = window.m_pActiveWnd == box;
                box->button(QMessageBox::Ok)->click();
            });
            Click(window, kIdEncrypt);
        });
        QCOMPARE(text, QStringLiteral("URL could not reachable.\ncontinue anyway?"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(active);
    }

    // The key is fetched off the window's thread: while a slow server has not answered yet, an
    // event posted to the window's thread is handled. After half a second a window says what is
    // fetched from where; its Cancel stops the transfer and ends the command without a message,
    // a dialog or a file. (Had the transfer gone on, the key would have come, and the Open dialog
    // with it.)
    void SlowKeyFetchKeepsTheWindowResponsiveAndCancelEndsItQuietly()
    {
        const QStringList before = WorkEntries();
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        const CDialogWatch<QFileDialog> fileDialogs;
        CPellmarDlg window;
        bool encrypting = false;
        bool handledWhileFetching = false;
        QString fetchText;
        bool fetchWindowActive = false;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kSlowRow);
            WhenTrue([&] { return RequestCount(log.NewText()) == 1; },
                     [&] {
                         QMetaObject::invokeMethod(
                             qApp, [&] { handledWhileFetching = encrypting; },
                             Qt::QueuedConnection);
                     });
            WhenModal<CProgressDlg>([&](CProgressDlg* fetch) {
                fetchText = fetch->findChild<QLabel*>()->text();
                fetchWindowActive = window.m_pActiveWnd == fetch;
                fetch->findChild<QPushButton*>()->click(); // Cancel
            });
            encrypting = true;
            Click(window, kIdEncrypt);
            encrypting = false;
        });
        QVERIFY(handledWhileFetching);
        QCOMPARE(fetchText, QString::fromStdString("Fetching the public key from\n" +
                                                   m_pServer->Url("delay/10/key.pub")));
        QVERIFY(fetchWindowActive);
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(fileDialogs.Count(), 0);
        QCOMPARE(TempFolderEntries(), QStringList());
        QCOMPARE(WorkEntries(), before);
    }

    void EncryptWithoutASelectionDoesNothing()
    {
        CMessageScript script;
        const CLogWatch log = m_pServer->Watch();
        const CDialogWatch<QFileDialog> fileDialogs;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).clearSelection();
            Click(window, kIdEncrypt);
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(fileDialogs.Count(), 0);
        QCOMPARE(RequestCount(log.NewText()), 0);
    }

    void CancelledEncryptDialogsWriteNothing_data()
    {
        QTest::addColumn<bool>("cancelOpen");
        QTest::newRow("Open cancelled") << true;
        QTest::newRow("Save As cancelled") << false;
    }

    void CancelledEncryptDialogsWriteNothing()
    {
        QFETCH(bool, cancelOpen);
        const QStringList before = WorkEntries();
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                if (cancelOpen) {
                    dialog->reject();
                    return;
                }
                WhenModal<QFileDialog>([](QFileDialog* next) { next->reject(); });
                ChooseFile(dialog, Source());
            });
            Click(window, kIdEncrypt);
        });
        QVERIFY(script.Shown().isEmpty());
        QCOMPARE(WorkEntries(), before);
    }

    // The source is gone by the time the container is written.
    void FailedEncryptionSaysFailedToEncrypt()
    {
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QFileDialog>([&](QFileDialog* next) {
                    QVERIFY(QFile::remove(Source()));
                    ChooseFile(next, Work("out.enp"));
                });
                ChooseFile(dialog, Source());
            });
            Click(window, kIdEncrypt);
        });
        QCOMPARE(script.ShownIds(), QList<int>({kIdsFailedToEncrypt}));
        QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
        QCOMPARE(script.ShownReasons(),
                 QStringList(
                     {QStringLiteral("cannot open the source file: No such file or directory")}));
        QCOMPARE(WorkEntries(), QStringList({QStringLiteral("restored")}));
    }

    // Saving the container over the file chosen to encrypt, through the overwrite prompt, once
    // replaced the only plaintext with a container only the recipient could open.
    void EncryptingAFileOntoItselfSaysFailedToEncryptAndKeepsIt()
    {
        const QByteArray before = ReadAll(Source());
        CMessageScript script;
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(kKeyRow);
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                WhenModal<QFileDialog>([&](QFileDialog* next) {
                    WhenModal<QMessageBox>(
                        [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
                    TypeFileName(next, Source());
                });
                ChooseFile(dialog, Source());
            });
            Click(window, kIdEncrypt);
        });
        QCOMPARE(script.ShownIds(), QList<int>({kIdsFailedToEncrypt}));
        QCOMPARE(script.ShownReasons(),
                 QStringList({QStringLiteral("the output ") + Source() +
                              QStringLiteral(" is the file to encrypt itself")}));
        QCOMPARE(ReadAll(Source()), before);
        QCOMPARE(WorkEntries(),
                 QStringList({QStringLiteral("report.doc"), QStringLiteral("restored")}));
    }

private:
    CKeyPair& Pair() const { return *m_generator.GetKeyPair(); }
    QString Work(const QString& name) const { return m_pWork->filePath(name); }
    QString Source() const { return Work(QStringLiteral("report.doc")); }

    QStringList WorkEntries() const
    {
        return QDir(m_pWork->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // A container of the source for the user's own key pair, made by the core.
    void MakeContainer(const QString& path) const
    {
        QVERIFY(EncryptFile(QFile::encodeName(Source()).toStdString(),
                            QFile::encodeName(path).toStdString(), Pair()));
    }

    // The file at path holds the source's bytes and has its last-write time.
    void ExpectRestored(const QString& path) const
    {
        QCOMPARE(ReadAll(path), ReadAll(Source()));
        QCOMPARE(LastWriteMs(path), qint64(kSourceSeconds) * 1000 + kSourceNanoseconds / 1000000);
    }

    // Drags local files onto the window and drops them there, as a file manager would; a drop
    // reaches only a window that accepted the drag entering it. Returns once the decryption the
    // drop queued has run.
    static void Drop(CPellmarDlg& window, const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY(!window.HasQueuedDecryptions());
    }

    // Runs the main window modally, as start-up does, with steps run inside its loop.
    static void RunMainWindow(CPellmarDlg& window, const std::function<void()>& steps)
    {
        WhenModal<CPellmarDlg>([&](CPellmarDlg*) { steps(); });
        window.exec();
    }

    static void ClickUseTheNewKey(QMessageBox* warning)
    {
        for (QAbstractButton* button : warning->buttons()) {
            if (button->text() == QStringLiteral("&Use the new key"))
                button->click();
        }
    }

    // Clicks Encrypt with the destination at row selected, in a main window of its own.
    static void ClickEncrypt(int row)
    {
        CPellmarDlg window;
        RunMainWindow(window, [&] {
            List(window).setCurrentRow(row);
            Click(window, kIdEncrypt);
        });
    }

    const CCurlLibrary m_curl;
    CKeyGenerator m_generator;
    CKeyGenerator m_otherGenerator; // a key someone could serve in place of a destination's
    std::unique_ptr<CKeyServer> m_pServer;
    std::unique_ptr<CDataScope> m_pData;
    std::unique_ptr<QTemporaryDir> m_pWork;
};

QTEST_MAIN(EncryptDecryptTest)
#include "encrypt_decrypt_test.moc"
