#pragma once

#include "support/environment_scope.h"

#include <QString>
#include <QTemporaryDir>

// Points the per-user folders of this process and of the programs it starts (XDG_DATA_HOME and
// XDG_RUNTIME_DIR) at a scratch home for the scope's lifetime, as on a user's first start.
class CScratchHome {
public:
    CScratchHome();
    CScratchHome(const CScratchHome&) = delete;
    CScratchHome& operator=(const CScratchHome&) = delete;

    QString DataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString RuntimeFolder() const { return m_home.filePath(QStringLiteral("run")); }
    // Where the program keeps its data below DataHome().
    QString DataFolder() const { return DataHome() + QStringLiteral("/Talvex/pellmar"); }

private:
    QTemporaryDir m_home;
    const CEnvironmentScope m_dataHome {"XDG_DATA_HOME", DataHome().toUtf8().constData()};
    const CEnvironmentScope m_runtime {"XDG_RUNTIME_DIR", RuntimeFolder().toUtf8().constData()};
};
