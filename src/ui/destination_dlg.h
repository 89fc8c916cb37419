#pragma once

#include "crypto/public_key.h"

#include "config/destination_list.h"
#include "ui/template_dialog.h"

#include <memory>
#include <optional>
#include <string>

class CKeyFingerprint;

// One destination's name and URL (template 110), for adding or modifying it.
//
// Modes, fixed by what the caller sets before exec():
//   add                nothing                        caption "Create new destination."
//   add, URL preset    m_strUrl                       the URL field is read-only
//   modify             m_pDestination (a copy of      caption "Modify the destination."
//                      entry i) and m_nIndex = i
// After the run the caller takes m_pDestination over (in add mode the dialog made it) and puts it
// into the list or lets it go.
//
// OK accepts only a destination whose name and URL are set, within their bounds and used by no
// other destination, and which dest.conf can take; it fetches a public key from the URL first; when
// none can be fetched or read, the user decides. A fetch the user stops leaves the dialog open,
// with nothing said. A destination added with a typed URL and the key it served has the key's
// fingerprint shown in a message box before the dialog closes.
class CDestinationDlg : public CTemplateDialog {
    Q_OBJECT

public:
    explicit CDestinationDlg(QWidget* parent);

    std::string m_strName;
    std::string m_strUrl;
    std::unique_ptr<CDestination> m_pDestination;
    int m_nIndex = -1;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // A check OK failed: its message (kFetchStopped: none, the user stopped the key's fetch), the
    // field it concerns, and whether the user may override it.
    static constexpr int kFetchStopped = 0;
    struct SFailedCheck {
        int m_nMessageId;
        int m_nFieldId;
        bool m_bOverridable;
        // Why the check failed (a text too long, the list full, the key's fetch), for the
        // message's reason line.
        std::string m_reason = {};
    };

    // The first check the entered destination fails, in order (FirstFailedDestinationCheck): name
    // set and within its bound, name unused, URL is http(s) and within its bound, URL unused, the
    // list can take it, a key can be fetched, it is a public key. Nothing when all pass, and
    // then fetched holds the key the URL gave. The fetch runs behind a progress window over this
    // dialog.
    std::optional<SFailedCheck> FirstFailedCheck(std::unique_ptr<CPublicKey>& fetched);
    // The fingerprint of the added destination's key, in both its forms, for the user to compare.
    void ShowFingerprint(const CKeyFingerprint& fingerprint);

    // Set in add mode without a preset URL.
    bool m_bShowFingerprint = false;
};
