#pragma once

#include "app/key_pair_creation.h"
#include "ui/template_dialog.h"

#include <functional>
#include <string>

class CKeyManagerDlg;
class CKeyPair;

// Creates one key pair and publishes its public key (template 132). The fields open with the
// internet settings; what the user changes here serves this creation only.
//
// OK runs the creation sequence the command line runs too (RunKeyPairCreation): check the name,
// generate the pair, write its key pair file to the keys folder, upload the public key file by FTP
// when an FTP location is given, and fetch it back from the web URL and compare when a URL is
// given too. A status line and a progress bar follow the steps. A failed step shows its message
// once nothing of the attempt is left locally; the dialog stays open for another try. A key pair
// the sequence kept although its publication failed (its public key may be on the server) is
// shown in the owning key management dialog, the message says what to do, and the dialog closes.
// On success the pair is shown there too, the user may register the web URL as a destination,
// and the dialog closes.
//
// The sequence runs on a worker thread while the window keeps painting; the fields and buttons
// are disabled meanwhile, and neither Escape nor the close box ends the dialog.
class CKeyCreatorDialog : public CTemplateDialog, private IKeyCreationProgress {
    Q_OBJECT

public:
    // owner is the window beneath, and the one the new entry is added through.
    explicit CKeyCreatorDialog(CKeyManagerDlg& owner);

    std::string m_strName;
    std::string m_strFtp;
    std::string m_strUrl;
    std::string m_strUserId;
    std::string m_strPassword;
    bool m_bAnonymous = false;
    // The pair just created; the repository's key generator owns it.
    CKeyPair* m_pKeyPair = nullptr;

public slots:
    // Ignored while the creation sequence runs.
    void reject() override;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // The creation sequence; shows its own failure messages, with what to do about a key pair
    // kept after a failed publication.
    SKeyPairCreation CreateKeyPair();
    // After success: offers to register the web URL as a destination when it is new.
    void OfferDestination();

    // Runs work on a worker thread; the window keeps handling events (and painting) until it is
    // done.
    void RunOnWorker(const std::function<void()>& work);
    // The sequence's steps, told on the worker thread and shown on the window's, in their order.
    void OnStatus(int id) override;
    void OnProgress(int position) override;

    void ShowMembers();
    void ReadControls();
    // Enables or disables the eight fields and buttons, in their order.
    void EnableInput(bool enable);
    // Shown at once: nothing else would paint them while the sequence runs.
    void SetStatus(int id);
    void SetProgress(int position);

    CKeyManagerDlg& m_owner;
    // The row of the owner's list the new key pair goes to.
    int m_nRow = 0;
    // The creation sequence runs.
    bool m_bBusy = false;
    // The last attempt failed on the name, which gets the focus back.
    bool m_bFocusName = false;
};
