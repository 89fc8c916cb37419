/*
 * Builds and runs the program's Qt file dialogs from an SFileDialogSetup. NameFiltersOf turns a
 * '|'-separated table string into Qt name filters, with QtPatterns rewriting each pattern list.
 * RunFileDialog applies mode, filters, suffix, start folder and proposed name, then runs the
 * dialog through RunModal. A function-local static holds the folder of the last Open choice, which
 * only RunFileDialog reads and writes.
 */
#include "ui/file_dialogs.h"

#include "ui/active_window_scope.h"
#include "ui/strings.h"

#include <QFileInfo>

namespace {

// Rewrites "*.enp;*.*" as "*.enp *". Empty pieces, as in "a;;b", are dropped.
QString QtPatterns(const QString& patterns)
{
    QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : list) {
        if (pattern == QStringLiteral("*.*"))
            pattern = QStringLiteral("*");
    }
    return list.join(u' ');
}

// Where the file last chosen in an Open dialog lies; empty before the first.
QString& LastOpenFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QStringList NameFiltersOf(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    // "A|*.a||" splits into {"A", "*.a", "", ""}. At i = 0 it makes one filter; at i = 2 it meets
    // an empty part and stops. A string without the closing '|' still yields each complete pair.
    QStringList filters;
    // A pair needs both parts; the empty text after the closing "||" ends the list.
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QtPatterns(parts[i + 1]) + u')';
    return filters;
}

std::optional<QString> RunFileDialog(QWidget* parent, const SFileDialogSetup& setup)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(setup.m_mode);
    dialog.setFileMode(setup.m_mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                               : QFileDialog::AnyFile);
    // With id 0, Qt's default filter stays.
    if (setup.m_nFilterId != 0) {
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(NameFiltersOf(LoadString(setup.m_nFilterId)));
    }
    dialog.setDefaultSuffix(setup.m_defaultSuffix);
    // A folder given in setup wins. When both are empty, Qt picks the start folder.
    const QString folder = setup.m_folder.isEmpty() ? LastOpenFolder() : setup.m_folder;
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!setup.m_initialName.isEmpty())
        dialog.selectFile(setup.m_initialName);
    // A cancel, or an accept with nothing selected, gives nothing and keeps the remembered folder.
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Save choices never move the remembered folder.
    if (setup.m_mode == QFileDialog::AcceptOpen)
        LastOpenFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}
