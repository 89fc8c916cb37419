/*
 * Handles the destination dialog's OK. It stores the entered name and URL in m_pDestination, lets
 * FirstFailedCheck run the shared destination checks and the key fetch, and turns the first
 * failure into a message box and a focused field. When every check passes, the fetched key goes
 * through AcceptFetchedKey and RecordChosenKey before the dialog closes. OnOK relies on
 * m_pDestination, which the caller or OnInitDialog sets.
 */
#include "ui/destination_dlg.h"

#include "app/destination_check.h"
#include "app/repository.h"
#include "config/text_bound.h"
#include "crypto/key_fingerprint.h"
#include "ui/key_change_warning.h"
#include "ui/message_box.h"
#include "ui/published_key.h"
#include "ui/strings.h"

#include <QLineEdit>

CDestinationDlg::CDestinationDlg(QWidget* parent) : CTemplateDialog(kDestinationTemplate, parent) {}

void CDestinationDlg::OnInitDialog()
{
    int caption = kIdsModifyDestination;
    // A destination given by the caller means modify mode; otherwise the dialog makes an empty
    // one.
    if (!m_pDestination) {
        caption = kIdsCreateDestination;
        m_pDestination = std::make_unique<CDestination>();
        // A preset URL is where the user's own key was just published; a typed one serves
        // somebody else's key, which the user is to compare with its owner.
        m_bShowFingerprint = m_strUrl.empty();
        if (!m_strUrl.empty()) {
            m_pDestination->SetUrl(m_strUrl);
            Field(kIdDestinationUrl).setReadOnly(true);
        }
    }
    setWindowTitle(LoadString(caption));
    // The fields show what the destination holds, so in modify mode the caller's m_strUrl is
    // replaced by the stored URL.
    m_strName = m_pDestination->GetName();
    m_strUrl = m_pDestination->GetUrl();
    Field(kIdDestinationName).setText(QString::fromStdString(m_strName));
    Field(kIdDestinationUrl).setText(QString::fromStdString(m_strUrl));
}

void CDestinationDlg::OnOK()
{
    m_strName = Field(kIdDestinationName).text().toStdString();
    m_strUrl = Field(kIdDestinationUrl).text().toStdString();
    // The caller gets what was entered, whatever the checks say.
    m_pDestination->SetName(m_strName);
    m_pDestination->SetUrl(m_strUrl);

    std::unique_ptr<CPublicKey> fetched;
    // fetched is filled only when no check fails.
    const std::optional<SFailedCheck> failed = FirstFailedCheck(fetched);
    if (!failed) {
        // A changed key the user does not take leaves the dialog open and nothing recorded.
        const std::optional<CKeyCheck> check =
            AcceptFetchedKey(this, m_strName, m_strUrl, *fetched);
        // When RecordChosenKey reports failure, the dialog also stays open and no fingerprint is
        // shown.
        if (!check || !RecordChosenKey(this, *check))
            return;
        if (m_bShowFingerprint)
            ShowFingerprint(check->GetFingerprint());
        accept();
        return;
    }
    if (failed->m_nMessageId == kFetchStopped)
        return;
    if (!failed->m_bOverridable) {
        MessageBoxError(this, failed->m_nMessageId, failed->m_reason);
        FocusField(failed->m_nFieldId);
        return;
    }
    // Yes closes the dialog with no key fetched, so none is recorded and no fingerprint is shown;
    // No returns the user to the field.
    if (MessageBoxQuestion(this, failed->m_nMessageId, {}, failed->m_reason)) {
        accept();
        return;
    }
    FocusField(failed->m_nFieldId);
}

// Now, while the destination is new, is when comparing its key with the recipient protects
// everything encrypted for it later.
void CDestinationDlg::ShowFingerprint(const CKeyFingerprint& fingerprint)
{
    const QString text =
        QStringLiteral("The public key of the destination \"%1\" has the fingerprint\n\n%2\n%3\n\n"
                       "Compare it with the recipient (by phone or in person), then mark it as "
                       "verified in Destination Key.")
            .arg(QString::fromStdString(m_strName), QString::fromStdString(fingerprint.HexLines()),
                 QString::fromStdString(fingerprint.Base64Text()));
    ShowMessage(this, {0, text, EMessageKind::Information});
}

// Maps the first fault from FirstFailedDestinationCheck to its message and field. Only the
// unreachable URL and the answer that is no public key may be overridden, and only they carry the
// fetch's reason from published.
std::optional<CDestinationDlg::SFailedCheck>
CDestinationDlg::FirstFailedCheck(std::unique_ptr<CPublicKey>& fetched)
{
    // The repository lives as long as the main window, which every caller of this dialog has.
    const CDestinationList& destinations = *GetRepository()->m_pDestinationList;
    SPublishedKey published;
    const auto fetch = [this](const std::string& url) { return FetchPublishedKey(this, url); };
    const std::optional<EDestinationFault> fault =
        FirstFailedDestinationCheck(destinations, *m_pDestination, m_nIndex, fetch, published);
    if (!fault) {
        // The key moves out of published, whose other fields are not used after this.
        fetched = std::move(published.m_pKey);
        return std::nullopt;
    }
    switch (*fault) {
    case EDestinationFault::NoName:
        return SFailedCheck {kIdsSetName, kIdDestinationName, false};
    case EDestinationFault::NameTooLong:
        return SFailedCheck {kIdsSetName, kIdDestinationName, false, TooLongText(kNameBound)};
    case EDestinationFault::NameUsed:
        return SFailedCheck {kIdsNameUsed, kIdDestinationName, false};
    case EDestinationFault::UrlWrong:
        return SFailedCheck {kIdsUrlWrong, kIdDestinationUrl, false};
    case EDestinationFault::UrlTooLong:
        return SFailedCheck {kIdsUrlWrong, kIdDestinationUrl, false, TooLongText(kUrlBound)};
    case EDestinationFault::UrlUsed:
        return SFailedCheck {kIdsUrlUsed, kIdDestinationUrl, false};
    // A full list is reported as a configuration problem against the name field, with the list's
    // own text as the reason.
    case EDestinationFault::ListFull:
        return SFailedCheck {kIdsConfFilesHaveProblems, kIdDestinationName, false,
                             destinations.TooLargeText()};
    case EDestinationFault::UrlUnreachable:
        return SFailedCheck {kIdsUrlUnreachable, kIdDestinationUrl, true, published.m_reason};
    case EDestinationFault::NotPublicKey:
        return SFailedCheck {kIdsNotPublicKey, kIdDestinationUrl, true, published.m_reason};
    case EDestinationFault::FetchStopped:
        // kFetchStopped carries no message; OnOK tests for it before showing anything.
        return SFailedCheck {kFetchStopped, kIdDestinationUrl, false};
    }
    return std::nullopt;
}
