/*
 * A file-scope pointer links the first live CActiveWindowTracking to every CActiveWindowScope.
 * Each scope swaps its window into the tracked record and, when it ends, restores the previous
 * window.
 */
#include "ui/active_window_scope.h"

#include <QDialog>

namespace {

CActiveWindowTracking* g_pTracking = nullptr;

} // namespace

CActiveWindowTracking::CActiveWindowTracking(QPointer<QWidget>& record, QWidget& home)
    : m_record(record), m_home(home)
{
    if (!g_pTracking)
        g_pTracking = this;
}

CActiveWindowTracking::~CActiveWindowTracking()
{
    if (g_pTracking == this)
        g_pTracking = nullptr;
}

CActiveWindowScope::CActiveWindowScope(QWidget* window)
{
    if (g_pTracking) {
        m_pPrevious = g_pTracking->m_record;
        g_pTracking->m_record = window;
    }
}

CActiveWindowScope::~CActiveWindowScope()
{
    if (g_pTracking)
        g_pTracking->m_record = m_pPrevious ? m_pPrevious.data() : &g_pTracking->m_home;
}

int RunModal(QDialog& dialog)
{
    const CActiveWindowScope scope(&dialog);
    return dialog.exec();
}
