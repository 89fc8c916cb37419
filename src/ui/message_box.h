#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

class QWidget;

// Message boxes, always captioned with string 106. Errors have the critical icon and OK;
// questions the question icon and Yes and No; warnings the warning icon and OK; information the
// information icon and OK.
enum class EMessageKind {
    Error,
    Question,
    Exclamation,
    Information,
};

// What a box shows: the string id it came from (0 for a text of no id) and its text.
struct SMessage {
    int m_nId;
    QString m_text;
    EMessageKind m_kind;
    // Why the operation failed, as the core words it, on a second and smaller line; shown as plain
    // text, since it holds names, paths and URLs from outside. Empty for none.
    QString m_reason = {};
    // The button Enter presses; NoButton leaves the box's own choice (OK, or Yes).
    QMessageBox::StandardButton m_defaultButton = QMessageBox::NoButton;
};

// Shows message modally over parent (entered in the main window's m_pActiveWnd while it runs)
// and returns the button pressed.
QMessageBox::StandardButton ShowMessage(QWidget* parent, const SMessage& message);

// String id as an error box, with the reason the operation failed when one is given.
void MessageBoxError(QWidget* parent, int id, const std::string& reason = {});
// String id as a warning box, with the reason the input was refused when one is given.
void MessageBoxExclamation(QWidget* parent, int id, const std::string& reason = {});
// String id, or text when one is given, as a question, with the reason it is asked when one is
// given; true for Yes.
bool MessageBoxQuestion(QWidget* parent, int id, const QString& text = {},
                        const std::string& reason = {});

// Test seam: while an answerer is set, boxes are not shown; the answerer gets each one and
// returns the button "pressed". Setting an empty function shows real boxes again.
using MessageAnswerer = std::function<QMessageBox::StandardButton(const SMessage&)>;
void SetMessageAnswerer(MessageAnswerer answerer);
