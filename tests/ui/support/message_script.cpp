/*
 * Installs a message answerer for as long as the script lives, then removes it.
 */
#include "support/message_script.h"

CMessageScript::CMessageScript()
{
    // Each box is recorded and passed to the hook before it is answered from the queue.
    SetMessageAnswerer([this](const SMessage& message) {
        m_shown.append(message);
        if (m_onShown)
            m_onShown(message);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return message.m_kind == EMessageKind::Question ? QMessageBox::No : QMessageBox::Ok;
    });
}

CMessageScript::~CMessageScript()
{
    // Clears the answerer, so later boxes no longer reach a lambda that holds this destroyed
    // object.
    SetMessageAnswerer({});
}

QList<int> CMessageScript::ShownIds() const
{
    QList<int> ids;
    for (const SMessage& message : m_shown)
        ids.append(message.m_nId);
    return ids;
}

QStringList CMessageScript::ShownReasons() const
{
    QStringList reasons;
    for (const SMessage& message : m_shown)
        reasons.append(message.m_reason);
    return reasons;
}
