#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Qt name filters from a filter string of the string table: pairs of a description and a pattern,
// each ended by '|', the whole ended by a second '|'. Patterns in a pair are separated by ';'.
// Each pair becomes "description (patterns)"; shown with the details hidden, the user sees the
// description as the string table words it. "*.*" means every file there, so it becomes
// "*" (here "*.*" would leave out names without a dot).
//   "Encrypted files(*.enp)|*.enp|All files(*.*)|*.*||"
//   -> {"Encrypted files(*.enp) (*.enp)", "All files(*.*) (*)"}
QStringList NameFiltersOf(const QString& filter);

// What a file dialog of the program asks for.
struct SFileDialogSetup {
    // Open: one file that exists. Save: any name; replacing a file that exists is asked first.
    QFileDialog::AcceptMode m_mode = QFileDialog::AcceptOpen;
    // A filter string of the table; 0 for no filter.
    int m_nFilterId = 0;
    // Appended, after a dot, to a typed name that has no dot; empty for none.
    QString m_defaultSuffix;
    // Proposed file name, no folder.
    QString m_initialName;
    // The folder the dialog opens in. Empty: the folder of the file last chosen in an Open dialog
    // in this run, or, before any was, Qt's choice.
    QString m_folder = {};
};

// Runs a file dialog (Qt's own, with its default title) modally over parent, entered in the main
// window's m_pActiveWnd while it runs. The chosen full path, or nothing when it is cancelled. The
// folder of a file chosen in an Open dialog is where later dialogs open, for the rest of the run.
std::optional<QString> RunFileDialog(QWidget* parent, const SFileDialogSetup& setup);
