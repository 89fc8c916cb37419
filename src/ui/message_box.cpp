/*
 * Builds and runs every message box from an SMessage: the kind picks icon and buttons, the caption
 * comes from string kIdsCaption, and the reason goes underneath as escaped small markup. The three
 * MessageBox helpers only fill an SMessage from a string id and pass it to ShowMessage. A
 * process-wide answerer, once set through SetMessageAnswerer, takes each message in place of a
 * real box, so tests can answer without a display.
 */
#include "ui/message_box.h"

#include "ui/active_window_scope.h"
#include "ui/strings.h"

namespace {

MessageAnswerer& Answerer()
{
    // A function-local static, built on first use, so the answerer exists however early the first
    // box is shown.
    static MessageAnswerer answerer;
    return answerer;
}

QMessageBox::Icon IconOf(EMessageKind kind)
{
    switch (kind) {
    case EMessageKind::Error:
        return QMessageBox::Critical;
    case EMessageKind::Question:
        return QMessageBox::Question;
    case EMessageKind::Exclamation:
        return QMessageBox::Warning;
    case EMessageKind::Information:
        return QMessageBox::Information;
    }
    // Reached only for a value outside the four kinds, such as one cast from an integer.
    return QMessageBox::NoIcon;
}

// The reason line: smaller than the message, and escaped, so that a name in it can never turn
// into markup of the box.
QString ReasonMarkup(const QString& reason)
{
    return QStringLiteral("<small>") + reason.toHtmlEscaped() + QStringLiteral("</small>");
}

} // namespace

QMessageBox::StandardButton ShowMessage(QWidget* parent, const SMessage& message)
{
    if (Answerer())
        return Answerer()(message);
    const bool question = message.m_kind == EMessageKind::Question;
    QMessageBox box(IconOf(message.m_kind), LoadString(kIdsCaption), message.m_text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // Texts carry names and URLs other people chose: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (!message.m_reason.isEmpty())
        box.setInformativeText(ReasonMarkup(message.m_reason));
    if (message.m_defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.m_defaultButton);
    return static_cast<QMessageBox::StandardButton>(RunModal(box));
}

void MessageBoxError(QWidget* parent, int id, const std::string& reason)
{
    ShowMessage(parent, {id, LoadString(id), EMessageKind::Error, QString::fromStdString(reason)});
}

void MessageBoxExclamation(QWidget* parent, int id, const std::string& reason)
{
    ShowMessage(parent,
                {id, LoadString(id), EMessageKind::Exclamation, QString::fromStdString(reason)});
}

bool MessageBoxQuestion(QWidget* parent, int id, const QString& text, const std::string& reason)
{
    // An empty text falls back to the string of id, so callers pass text only when the question
    // needs a name filled in.
    const SMessage message {id, text.isEmpty() ? LoadString(id) : text, EMessageKind::Question,
                            QString::fromStdString(reason)};
    return ShowMessage(parent, message) == QMessageBox::Yes;
}

void SetMessageAnswerer(MessageAnswerer answerer)
{
    Answerer() = std::move(answerer);
}
