#include "ProcessIdentity.h"

#include <QFile>
#include <QList>
#include <QString>

namespace lumensdk {

QByteArray bootId()
{
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
    }();
    return id;
}

quint64 processStartTicks(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold blanks and parentheses
    // itself: the fields go on after the last ')', the first of them field 3.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    constexpr int kStartField = 22 - 3;
    return fields.size() > kStartField ? fields.at(kStartField).toULongLong() : 0;
}

} // namespace lumensdk
