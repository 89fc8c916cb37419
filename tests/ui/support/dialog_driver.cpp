/*
 * Gives UI tests helpers to drive the program's dialogs as a user would. Controls are found by
 * their resource id, and list rows and selection are read back. Fields are retyped, OK is pressed,
 * and the focus state is captured after a refused entry and checked with ExpectRefusedAt. File
 * dialogs are typed into, chosen from, and summarised in an SFileDialogSeen.
 */
#include "support/dialog_driver.h"

#include "support/message_script.h"
#include "ui/dialog_builder.h"
#include "ui/key_manager_dlg.h"
#include "ui/pellmar_dlg.h"
#include "ui/resources/dialog_templates.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

QListWidget& List(const CPellmarDlg& window)
{
    return *window.Control<QListWidget>(kIdDestinationList);
}

QListWidget& List(const CKeyManagerDlg& dialog)
{
    return *dialog.Control<QListWidget>(kIdKeyPairList);
}

int SelectedRowOf(const QListWidget& list)
{
    const QList<QListWidgetItem*> selected = list.selectedItems();
    // Returns -1 when nothing is selected. Otherwise it gives the row of the first selected item.
    return selected.isEmpty() ? -1 : list.row(selected.first());
}

std::vector<std::string> RowsOf(const QListWidget& list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back(list.item(i)->text().toStdString());
    return rows;
}

// Each row gives the list size, the row deleted and the row expected to be selected afterwards.
// The selection moves to the row above, stays at 0 when row 0 goes, and becomes -1 when the list
// empties. For example, deleting row 3 of 5 leaves row 2 selected.
void AddRowDeletionCases()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("row 0 of several") << 5 << 0 << 0;
    QTest::newRow("only row") << 1 << 0 << -1;
    QTest::newRow("row 3") << 5 << 3 << 2;
    QTest::newRow("last row") << 5 << 4 << 3;
}

void Click(const QWidget& dialog, int id)
{
    QTest::mouseClick(FindControl<QPushButton>(dialog, id), Qt::LeftButton);
}

QLineEdit& Field(const QWidget& dialog, int id)
{
    return *FindControl<QLineEdit>(dialog, id);
}

void TypeOver(QLineEdit& field, const QString& text)
{
    // The old text is selected and deleted first. The new text then arrives as keystrokes, so the
    // field reacts as it would to typing.
    field.setFocus();
    field.selectAll();
    field.del();
    QTest::keyClicks(&field, text);
}

void PressOk(const QWidget& dialog)
{
    auto* ok = FindControl<QPushButton>(dialog, kIdOk);
    // Focus moves to OK before the click, so the field being edited has lost focus when the click
    // is handled.
    ok->setFocus();
    QTest::mouseClick(ok, Qt::LeftButton);
}

SFocus FocusOf(const QWidget& dialog, const QWidget* focused, std::initializer_list<int> fieldIds)
{
    // Records whether the dialog is still open. The field id and selection flag change only if one
    // of the listed fields holds the focus.
    SFocus focus {dialog.isVisible()};
    for (int id : fieldIds) {
        if (focused == &Field(dialog, id)) {
            focus.m_nFieldId = id;
            // An empty field counts as all selected, since its empty selection equals its empty
            // text.
            focus.m_bAllSelected = Field(dialog, id).selectedText() == Field(dialog, id).text();
        }
    }
    focus.m_bOnOk = focused == FindControl<QPushButton>(dialog, kIdOk);
    return focus;
}

void ExpectRefusedAt(const CMessageScript& script, int message, const SFocus& focus, int result,
                     int field)
{
    // Exactly one box was shown, and it is the expected error.
    QCOMPARE(script.ShownIds(), QList<int>({message}));
    QCOMPARE(script.Shown()[0].m_kind, EMessageKind::Error);
    QVERIFY(focus.m_bOpen);
    // A dialog that refuses input stays open with the focus back on the faulty field, whose text
    // is selected for retyping.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(focus.m_nFieldId, field);
    QVERIFY(focus.m_bAllSelected);
}

void TypeFileName(QFileDialog* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    // Waits until the dialog is active before putting the focus in the name field.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    edit->setFocus();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void ChooseFile(QFileDialog* dialog, const QString& path)
{
    // selectFile leaves the name field as it is while the field has the focus (the user may be
    // typing there), which it gets as soon as the dialog is activated.
    if (QWidget* focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept(); // protected in QFileDialog
}

SFileDialogSeen Look(const CPellmarDlg& mainWindow, QFileDialog* dialog)
{
    const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Takes a snapshot of the file dialog. The filter combo and name field fall back to empty
    // strings when the dialog has no child widget of that object name.
    return {mainWindow.m_pActiveWnd == dialog,
            dialog->windowTitle(),
            dialog->acceptMode(),
            dialog->fileMode(),
            dialog->nameFilters(),
            types ? types->currentText() : QString(),
            dialog->defaultSuffix(),
            name ? name->text() : QString()};
}
