/*
 * Creates the runtime folder inside the scratch home and makes it accessible to its owner only.
 */
#include "support/scratch_home.h"

#include <QDir>
#include <QFile>

CScratchHome::CScratchHome()
{
    QDir(m_home.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(RuntimeFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
