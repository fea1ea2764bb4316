#pragma once

// Shared body of the test effect plug-ins; each case adds only its metadata.
#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

// Every root object notes its construction here, so a test can tell which
// libraries had code run in the process.
inline void noteConstructed(const QString& name)
{
    QStringList seen = qApp->property("registryTestConstructed").toStringList();
    seen.append(name);
    qApp->setProperty("registryTestConstructed", seen);
}

class TestEffectPluginBase : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_INTERFACES(IEffectPlugin)
public:
    TestEffectPluginBase(const QString& id, const QString& category, int rtype)
        : m_id(id)
        , m_category(category)
        , m_rtype(rtype)
    {
        noteConstructed(id);
    }

    QString id() const override { return m_id; }
    // Follows the language value in Lumenkit, which must be the program's.
    QString displayName() const override
    {
        return lumensdk::isChineseLanguage() ? QStringLiteral("测试特效 (DLL)") : QStringLiteral("Test Effect (DLL)");
    }
    QString category() const override { return m_category; }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return nullptr; }
    int legacyRType() const override { return m_rtype; }

private:
    QString m_id;
    QString m_category;
    int m_rtype;
};
