/*
 * Edits the repository's FTP and web settings in a template dialog. OnInitDialog copies the stored
 * values into members and shows them. OnOK reads the controls back and checks the FTP location and
 * URL. It then writes all five values into the shared CInternetSetting and saves, closing only
 * when the save succeeds. ShowMembers and ReadControls keep the member values and the controls in
 * step.
 */
#include "ui/internet_setting_dlg.h"

#include "app/internet_setting_check.h"
#include "app/repository.h"
#include "ui/message_box.h"
#include "ui/strings.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Every read and write goes to the one repository object, so a change is seen by all its users at
// once.
CInternetSetting& Settings()
{
    // The repository lives as long as the main window, which opens this dialog.
    return *GetRepository()->m_pInternetSetting;
}

} // namespace

CInternetSettingDlg::CInternetSettingDlg(QWidget* parent)
    : CTemplateDialog(kInternetSettingTemplate, parent)
{
}

void CInternetSettingDlg::OnInitDialog()
{
    const CInternetSetting& settings = Settings();
    m_strFtp = settings.GetFtp();
    m_strUserName = settings.GetUser();
    m_strPassword = settings.GetPassword();
    m_bAnonymous = settings.IsAnonymous();
    m_strUrl = settings.GetUrl();
    ShowMembers();
}

void CInternetSettingDlg::OnOK()
{
    ReadControls();
    // Only the first wrong location is reported.
    const std::optional<EInternetSettingFault> fault =
        FirstFailedInternetSettingCheck(m_strFtp, m_strUrl);
    // On either fault nothing is stored. The user gets that location's message and the field gets
    // the focus.
    if (fault == EInternetSettingFault::FtpWrong) {
        RefuseField(kIdsFtpWrong, kIdFtpLocation);
        return;
    }
    if (fault == EInternetSettingFault::UrlWrong) {
        RefuseField(kIdsUrlWrong, kIdWebUrl);
        return;
    }
    // Values are set only after both checks pass, and Save then writes them together.
    CInternetSetting& settings = Settings();
    settings.SetFtp(m_strFtp);
    settings.SetUser(m_strUserName);
    settings.SetPassword(m_strPassword);
    settings.SetAnonymous(m_bAnonymous);
    settings.SetUrl(m_strUrl);
    // A failed write keeps the new values in memory; the user may try again or cancel.
    if (!settings.Save()) {
        // GetErrorText supplies the reason shown with the message.
        MessageBoxError(this, kIdsInternetSettingsNotWritten, settings.GetErrorText());
        return;
    }
    accept();
}

void CInternetSettingDlg::ShowMembers()
{
    Field(kIdFtpLocation).setText(QString::fromStdString(m_strFtp));
    Field(kIdFtpUser).setText(QString::fromStdString(m_strUserName));
    Field(kIdFtpPassword).setText(QString::fromStdString(m_strPassword));
    Control<QCheckBox>(kIdAnonymous)->setChecked(m_bAnonymous);
    Field(kIdWebUrl).setText(QString::fromStdString(m_strUrl));
}

void CInternetSettingDlg::ReadControls()
{
    m_strFtp = Field(kIdFtpLocation).text().toStdString();
    m_strUserName = Field(kIdFtpUser).text().toStdString();
    m_strPassword = Field(kIdFtpPassword).text().toStdString();
    m_bAnonymous = Control<QCheckBox>(kIdAnonymous)->isChecked();
    m_strUrl = Field(kIdWebUrl).text().toStdString();
}

// The error box comes first, then focus moves to the field so the user can correct it at once.
void CInternetSettingDlg::RefuseField(int messageId, int fieldId)
{
    MessageBoxError(this, messageId);
    FocusField(fieldId);
}
