#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace testing_env {
// The temporary folder that holds this test program's data root
// (REVUDAZEDE_DATA_ROOT = tempRoot() + "/data") and XDG folders.
QString tempRoot();
} // namespace testing_env
