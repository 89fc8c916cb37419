#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

// Makes record the active-window record for this object's lifetime: the window the user works in,
// which a bring-to-front request from a second start reaches, with home as the window it falls
// back to when no other one runs modally. The main window gives its m_pActiveWnd and itself when
// it is made. The first record given is kept until its tracking ends; a later one is not kept.
class CActiveWindowTracking {
public:
    CActiveWindowTracking(QPointer<QWidget>& record, QWidget& home);
    ~CActiveWindowTracking();
    CActiveWindowTracking(const CActiveWindowTracking&) = delete;
    CActiveWindowTracking& operator=(const CActiveWindowTracking&) = delete;

private:
    friend class CActiveWindowScope;

    QPointer<QWidget>& m_record;
    QWidget& m_home;
};

// Enters a window in the active-window record for the scope's lifetime and puts the previous one
// back at its end. Without a record (no main window) it does nothing.
//
//     CActiveWindowScope scope(&dialog);
//     dialog.exec();
class CActiveWindowScope {
public:
    explicit CActiveWindowScope(QWidget* window);
    ~CActiveWindowScope();
    CActiveWindowScope(const CActiveWindowScope&) = delete;
    CActiveWindowScope& operator=(const CActiveWindowScope&) = delete;

private:
    QPointer<QWidget> m_pPrevious;
};

// Runs dialog modally (exec) inside a CActiveWindowScope and returns exec's result. Every modal
// run of the program, file dialogs and message boxes included, goes through here.
int RunModal(QDialog& dialog);
