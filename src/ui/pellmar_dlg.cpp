#include "ui/pellmar_dlg.h"

#include "app/repository.h"
#include "ui/about_dlg.h"
#include "ui/active_window_scope.h"
#include "ui/destination_dlg.h"
#include "ui/destination_key_dlg.h"
#include "ui/help_dlg.h"
#include "ui/icons.h"
#include "ui/internet_setting_dlg.h"
#include "ui/key_manager_dlg.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/strings.h"
#include "ui/window_activation.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLargeIconId = 128;
constexpr int kSmallIconId = 135;
// While a modal window is open, queued decryptions look again this often.
constexpr int kQueueRetryMs = 100;

CPellmarDlg* g_pMainWnd = nullptr;

// The first dropped item when it is a local file; empty otherwise.
QString FirstDroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // urls() makes a new list on every call from data of another program: kept by value.
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

} // namespace

CPellmarDlg::CPellmarDlg(QWidget* parent)
    : CTemplateDialog(kMainTemplate, parent), m_hIcon(LoadIcon(kLargeIconId)),
      m_hSmallIcon(LoadIcon(kSmallIconId)), m_activeWndTracking(m_pActiveWnd, *this)
{
    if (!g_pMainWnd)
        g_pMainWnd = this;
    ConnectButtons();
}

CPellmarDlg::~CPellmarDlg()
{
    if (g_pMainWnd == this)
        g_pMainWnd = nullptr;
}

CPellmarDlg* CPellmarDlg::GetMainWnd()
{
    return g_pMainWnd;
}

void CPellmarDlg::ConnectButtons()
{
    const std::pair<int, void (CPellmarDlg::*)()> handlers[] = {
        {kIdEncrypt, &CPellmarDlg::OnEncrypt}, {kIdAdd, &CPellmarDlg::OnAdd},
        {kIdModify, &CPellmarDlg::OnModify},   {kIdDelete, &CPellmarDlg::OnDelete},
        {kIdUpper, &CPellmarDlg::OnUpper},     {kIdLower, &CPellmarDlg::OnLower},
        {kIdExit, &CPellmarDlg::OnExit},       {kIdHelp, &CPellmarDlg::OnHelp},
    };
    for (const auto& [id, handler] : handlers)
        connect(Control<QPushButton>(id), &QPushButton::clicked, this, handler);
}

void CPellmarDlg::OnInitDialog()
{
    m_pActiveWnd = this;
    // exec() runs the window's loop right after this.
    m_nOwnLoopLevel = QThread::currentThread()->loopLevel() + 1;
    setAcceptDrops(true);
    CreateMenu();
    setWindowIcon(WindowIcon(m_hIcon, m_hSmallIcon));
    FillList();
    // exec() shows the window right after this; shown here, it would not become modal.
    setWindowState(Qt::WindowNoState);
    CentreWindow();
}

// The entries a window menu would carry, in a menu of the menu bar.
void CPellmarDlg::CreateMenu()
{
    auto* menuBar = new QMenuBar(this);
    QMenu* menu = menuBar->addMenu(QStringLiteral("&") + LoadString(kIdsCaption));
    menu->addAction(LoadString(kIdsDecrypt), this, &CPellmarDlg::OnDecrypt);
    menu->addAction(LoadString(kIdsKeyManagement), this, &CPellmarDlg::OnKeyManagement);
    menu->addAction(LoadString(kIdsInternetSettings), this, &CPellmarDlg::OnInternetSettings);
    menu->addAction(QStringLiteral("Destination &Key..."), this, &CPellmarDlg::OnDestinationKey);
    menu->addSeparator();
    menu->addAction(LoadString(kIdsAboutBox), this, &CPellmarDlg::OnAbout);
    WindowLayout().setMenuBar(menuBar);
}

void CPellmarDlg::FillList()
{
    const CDestinationList& destinations = Destinations();
    for (int i = 0; i < destinations.GetCount(); ++i)
        List().addItem(QString::fromStdString(destinations.GetAt(i)->GetName()));
    if (List().count() > 0)
        SelectRow(0);
}

// Centred on the screen the window is on, its size unchanged. It is placed before it first shows,
// when the frame the desktop will add is not known yet: the frame's size is not counted.
void CPellmarDlg::CentreWindow()
{
    WindowLayout().activate(); // gives the window its final size
    const QRect desktop = screen()->geometry();
    const QSize size = frameGeometry().size();
    move(desktop.x() + desktop.width() / 2 - size.width() / 2,
         desktop.y() + desktop.height() / 2 - size.height() / 2);
}

void CPellmarDlg::InsertDestination(CDestination item)
{
    const int row = std::max(SelectedRow(), 0);
    const QString name = QString::fromStdString(item.GetName());
    // A failed save is not reported: the list keeps the change and the next save writes it.
    static_cast<void>(Destinations().InsertAt(row, std::move(item)));
    List().insertItem(row, name);
    SelectRow(row);
}

void CPellmarDlg::OnBringToFront(const QByteArray& activationToken)
{
    if (isMinimized())
        showNormal();
    // The window the user was working in ends on top.
    const bool modalOnTop = m_pActiveWnd && m_pActiveWnd != this;
    BringWindowToFront(*this, modalOnTop ? QByteArray() : activationToken);
    if (modalOnTop)
        BringWindowToFront(*m_pActiveWnd, activationToken);
}

void CPellmarDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FirstDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Only the first dropped file counts, and it is always decrypted. The drop is answered before
// the decryption starts: the program the file came from is not kept waiting for its dialogs.
void CPellmarDlg::dropEvent(QDropEvent* event)
{
    const QString path = FirstDroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    QueueDecryptions({QFile::encodeName(path).toStdString()});
}

void CPellmarDlg::QueueDecryptions(const std::vector<std::string>& paths,
                                   const std::shared_ptr<const void>& waiting)
{
    if (paths.empty())
        return;
    for (const std::string& path : paths)
        m_decryptionQueue.append({path, waiting});
    QTimer::singleShot(0, this, &CPellmarDlg::RunQueuedDecryptions);
}

void CPellmarDlg::RunQueuedDecryptions()
{
    if (m_bRunningQueue || m_decryptionQueue.isEmpty())
        return;
    if (QThread::currentThread()->loopLevel() != m_nOwnLoopLevel) {
        QTimer::singleShot(kQueueRetryMs, this, &CPellmarDlg::RunQueuedDecryptions);
        return;
    }
    // Files queued meanwhile join this run.
    const QScopedValueRollback running(m_bRunningQueue, true);
    while (!m_decryptionQueue.isEmpty()) {
        // Kept, with what it counts as waiting, until its decryption is over.
        const SQueuedFile next = m_decryptionQueue.takeFirst();
        DoDecrypt(next.m_path);
    }
}

void CPellmarDlg::OnAdd()
{
    CDestinationDlg dialog(this);
    if (RunModal(dialog) == QDialog::Accepted && dialog.m_pDestination)
        InsertDestination(std::move(*dialog.m_pDestination));
}

void CPellmarDlg::OnModify()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    CDestinationDlg dialog(this);
    dialog.m_pDestination = std::make_unique<CDestination>(*Destinations().GetAt(row));
    dialog.m_nIndex = row;
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    List().item(row)->setText(QString::fromStdString(dialog.m_pDestination->GetName()));
    SelectRow(row);
    // Writes nothing when name and URL are unchanged.
    static_cast<void>(Destinations().SetAt(row, std::move(*dialog.m_pDestination)));
}

void CPellmarDlg::OnDelete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString name = QString::fromStdString(Destinations().GetAt(row)->GetName());
    if (!MessageBoxQuestion(this, kIdsDeleteDestination, FormatString(kIdsDeleteDestination, name)))
        return;
    static_cast<void>(Destinations().RemoveAt(row));
    delete List().takeItem(row);
    SelectAfterRemoval(List(), row);
}

void CPellmarDlg::OnUpper()
{
    MoveSelectedRow(List(), Destinations(), -1, *Control<QPushButton>(kIdUpper));
}

void CPellmarDlg::OnLower()
{
    MoveSelectedRow(List(), Destinations(), +1, *Control<QPushButton>(kIdLower));
}

void CPellmarDlg::OnExit()
{
    accept();
}

void CPellmarDlg::OnHelp()
{
    CHelpDlg help(this);
    RunModal(help);
}

void CPellmarDlg::OnAbout()
{
    CAboutDlg about(this);
    RunModal(about);
}

void CPellmarDlg::OnKeyManagement()
{
    CKeyManagerDlg dialog(this);
    RunModal(dialog);
}

void CPellmarDlg::OnInternetSettings()
{
    CInternetSettingDlg dialog(this);
    RunModal(dialog);
}

void CPellmarDlg::OnDestinationKey()
{
    const int row = SelectedRow();
    if (row >= 0)
        ShowDestinationKey(this, *Destinations().GetAt(row));
}

QListWidget& CPellmarDlg::List() const
{
    return *Control<QListWidget>(kIdDestinationList);
}

CDestinationList& CPellmarDlg::Destinations()
{
    // The repository exists for as long as the main window does.
    return *GetRepository()->m_pDestinationList;
}

int CPellmarDlg::SelectedRow() const
{
    return ::SelectedRow(List());
}

void CPellmarDlg::SelectRow(int row)
{
    List().setCurrentRow(row);
}
