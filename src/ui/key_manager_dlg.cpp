#include "ui/key_manager_dlg.h"

#include "app/repository.h"
#include "ui/active_window_scope.h"
#include "ui/import_dialog.h"
#include "ui/key_creator_dialog.h"
#include "ui/key_property_dialog.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/strings.h"

#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <utility>

CKeyManagerDlg::CKeyManagerDlg(QWidget* parent) : CTemplateDialog(kKeyManagerTemplate, parent)
{
    ConnectButtons();
}

void CKeyManagerDlg::ConnectButtons()
{
    const std::pair<int, void (CKeyManagerDlg::*)()> handlers[] = {
        {kIdCreateKeyPair, &CKeyManagerDlg::OnCreate},
        {kIdImportKeyPair, &CKeyManagerDlg::OnImport},
        {kIdDelete, &CKeyManagerDlg::OnDelete},
        {kIdKeyProperty, &CKeyManagerDlg::OnProperty},
        {kIdUpper, &CKeyManagerDlg::OnUpper},
        {kIdLower, &CKeyManagerDlg::OnLower},
    };
    for (const auto& [id, handler] : handlers)
        connect(Control<QPushButton>(id), &QPushButton::clicked, this, handler);
}

void CKeyManagerDlg::OnInitDialog()
{
    const CKeyPairList& keyPairs = KeyPairs();
    for (int i = 0; i < keyPairs.GetCount(); ++i)
        List().addItem(QString::fromStdString(keyPairs.GetAt(i)->GetName()));
    if (List().count() > 0)
        SelectRow(0);
}

void CKeyManagerDlg::AddKeyPairEntry(const std::string& name, const std::string& file)
{
    const int row = NewEntryRow();
    // An entry keys.conf cannot take gets no row.
    if (KeyPairs().InsertEntry(row, CKeyPairOfConf(name, file)))
        ShowInsertedEntry(row);
}

int CKeyManagerDlg::NewEntryRow() const
{
    return std::max(SelectedRow(), 0);
}

void CKeyManagerDlg::ShowInsertedEntry(int row)
{
    List().insertItem(row, QString::fromStdString(KeyPairs().GetAt(row)->GetName()));
    SelectRow(row);
}

void CKeyManagerDlg::OnCreate()
{
    // The creation dialog shows the pair it listed through ShowInsertedEntry.
    CKeyCreatorDialog dialog(*this);
    RunModal(dialog);
}

void CKeyManagerDlg::OnImport()
{
    CImportDialog dialog(this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    const int row = NewEntryRow();
    std::string reason;
    if (!KeyPairs().ImportKeyFile(row, CKeyPairOfConf(dialog.m_strName, dialog.m_szKeyFileName),
                                  dialog.NativeFilePath(), reason)) {
        MessageBoxError(this, kIdsKeyPairFileNotCreated, reason);
        return;
    }
    ShowInsertedEntry(row);
}

void CKeyManagerDlg::OnDelete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    CKeyPairList& keyPairs = KeyPairs();
    const QString name = QString::fromStdString(keyPairs.GetAt(row)->GetName());
    // Deleting destroys the private key for good: a stray Enter must not do it.
    SMessage question {kIdsDeleteKeyPair, FormatString(kIdsDeleteKeyPair, name),
                       EMessageKind::Question};
    question.m_defaultButton = QMessageBox::No;
    if (ShowMessage(this, question) != QMessageBox::Yes)
        return;
    // RemoveAt fails both when the key pair file cannot be deleted (the entry stays) and when
    // keys.conf cannot be written afterwards (the entry is gone from the list): the row follows
    // the entry.
    const int count = keyPairs.GetCount();
    static_cast<void>(keyPairs.RemoveAt(row));
    if (keyPairs.GetCount() == count)
        return;
    delete List().takeItem(row);
    SelectAfterRemoval(List(), row);
}

void CKeyManagerDlg::OnProperty()
{
    const int row = SelectedRow();
    if (row < 0 || row >= List().count())
        return;
    const std::string shown = List().item(row)->text().toStdString();
    CKeyPropertyDialog dialog(this);
    dialog.m_strName = shown;
    dialog.m_nIndex = row;
    if (RunModal(dialog) != QDialog::Accepted || dialog.m_strName == shown)
        return;
    CKeyPairList& keyPairs = KeyPairs();
    // Writes nothing when name and file name are those of the entry already.
    static_cast<void>(
        keyPairs.SetAt(row, CKeyPairOfConf(dialog.m_strName, keyPairs.GetAt(row)->GetFile())));
    List().item(row)->setText(QString::fromStdString(dialog.m_strName));
    SelectRow(row);
}

void CKeyManagerDlg::OnUpper()
{
    MoveSelectedRow(List(), KeyPairs(), -1, *Control<QPushButton>(kIdUpper));
}

void CKeyManagerDlg::OnLower()
{
    MoveSelectedRow(List(), KeyPairs(), +1, *Control<QPushButton>(kIdLower));
}

CKeyPairList& CKeyManagerDlg::KeyPairs()
{
    // The repository exists for as long as the main window does, which runs this dialog.
    return *GetRepository()->m_pKeyPairList;
}

QListWidget& CKeyManagerDlg::List() const
{
    return *Control<QListWidget>(kIdKeyPairList);
}

int CKeyManagerDlg::SelectedRow() const
{
    return ::SelectedRow(List());
}

void CKeyManagerDlg::SelectRow(int row)
{
    List().setCurrentRow(row);
}
