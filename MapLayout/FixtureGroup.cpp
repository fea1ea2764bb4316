#include "FixtureGroup.h"

QString defaultGroupName(int id)
{
    return QStringLiteral("Group #%1").arg(id, 2, 10, QLatin1Char('0'));
}
