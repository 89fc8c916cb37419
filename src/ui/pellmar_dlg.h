#pragma once

#include "ui/active_window_scope.h"
#include "ui/template_dialog.h"

#include <QByteArray>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class CDestination;
class CDestinationList;
class QListWidget;

// The main window (template 102): the destination list with the buttons that change it, the
// Encrypt button, a menu with Decrypt, Key Management, Internet Settings, Destination Key and
// About, and files dropped on it or handed to the program for decryption. It runs modally for the
// whole session; when its loop ends, the program ends. Every change of the list is written to
// dest.conf at once.
class CPellmarDlg : public CTemplateDialog {
    Q_OBJECT

public:
    explicit CPellmarDlg(QWidget* parent = nullptr);
    ~CPellmarDlg() override;

    // The main window while one exists (from its construction to its destruction), else null.
    static CPellmarDlg* GetMainWnd();

    // Inserts item into the destination list and the list box in front of the selected row (row
    // 0 when none is selected) and selects it.
    void InsertDestination(CDestination item);

    // Restores the window if it is minimised and brings it to the front, then the window in
    // m_pActiveWnd when that is another one. activationToken, when a later start brought one,
    // goes with the window that ends on top (see BringWindowToFront).
    void OnBringToFront(const QByteArray& activationToken = {});

    // The commands of the main thing (encrypt_decrypt_commands.cpp).
    // Encrypts a file for the selected destination (button 1002).
    void OnEncrypt();
    // The menu's Decrypt: asks for a container, then DoDecrypt.
    void OnDecrypt();
    // Decrypts one container and reports a failure.
    void DoDecrypt(const QString& containerPath);
    // The same for a path as the file system has it, bytes that need not be valid UTF-8.
    void DoDecrypt(const std::string& containerPath);

    // Decrypts each of paths (as the file system has them) in turn with DoDecrypt, after the
    // files queued before them. The queue is worked off from the window's own event loop only,
    // never from a loop nested in it: while a modal window of the program is open, or work waits
    // for its progress window, the files wait. A drop is answered at once this way, before any
    // dialog of the decryption. waiting, when given, is kept until the last of paths is done.
    void QueueDecryptions(const std::vector<std::string>& paths,
                          const std::shared_ptr<const void>& waiting = {});
    bool HasQueuedDecryptions() const { return !m_decryptionQueue.isEmpty(); }

    // The topmost window running modally on top of this one (a dialog, file dialog or message
    // box), or this window when none does; null until OnInitDialog. Kept by CActiveWindowScope.
    QPointer<QWidget> m_pActiveWnd;
    // Result of the last output-name dialog of a decryption: 1 OK, 2 Cancel.
    int m_nFileDialogResult = 0;

protected:
    void OnInitDialog() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectButtons();
    void CreateMenu();
    void FillList();
    void CentreWindow();

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnUpper();
    void OnLower();
    void OnExit();
    void OnHelp();
    void OnAbout();
    void OnKeyManagement();
    void OnInternetSettings();
    // What known_keys.conf records for the selected destination's URL; nothing without one.
    void OnDestinationKey();

    QListWidget& List() const;
    static CDestinationList& Destinations();
    int SelectedRow() const;
    void SelectRow(int row);

    void RunQueuedDecryptions();

    QIcon m_hIcon;
    QIcon m_hSmallIcon;
    struct SQueuedFile {
        std::string m_path;
        std::shared_ptr<const void> m_waiting;
    };
    QList<SQueuedFile> m_decryptionQueue;
    bool m_bRunningQueue = false;
    // The depth of the window's own modal loop among the thread's event loops.
    int m_nOwnLoopLevel = -1;
    // Hands m_pActiveWnd to CActiveWindowScope; declared after it, so it is taken back first.
    CActiveWindowTracking m_activeWndTracking;
};
