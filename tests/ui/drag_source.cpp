// Another program's window that files are dragged from, as from a file manager: a press of the
// left button on it starts dragging the local file named on the command line. It says "ready" on
// its standard output once it shows, then the drag's outcome ("copied" or "refused") once the
// button is released. It stays until its standard input closes: the program the file was dropped
// on fetches the dragged data from it after the release.
#include "support/quit_when_input_closes.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class CDragSource : public QWidget {
public:
    explicit CDragSource(QString path) : m_path(std::move(path))
    {
        setWindowTitle(QStringLiteral("Drag source"));
        resize(200, 150);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_path)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::puts(action == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
    }

private:
    QString m_path;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: drag_source FILE\n", stderr);
        return 2;
    }
    CDragSource window(QString::fromLocal8Bit(argv[1]));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    QuitWhenInputCloses(application);
    return application.exec();
}
