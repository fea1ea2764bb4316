// A feature plug-in whose id and dependencies come from the build, so one
// source gives every library of the dependency cases.
#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "PluginInterfaces.h"

#ifndef TEST_FEATURE_ID
#error TEST_FEATURE_ID must be defined
#endif
#ifndef TEST_FEATURE_DEPS
#define TEST_FEATURE_DEPS ""
#endif

class TestFeaturePlugin : public QObject, public IFeaturePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IFeaturePlugin_iid FILE "metadata.json")
    Q_INTERFACES(IFeaturePlugin)
public:
    QString id() const override { return QStringLiteral(TEST_FEATURE_ID); }
    QString name() const override { return QStringLiteral("Test ") + id(); }
    QIcon icon() const override { return QIcon(); }
    QStringList dependencies() const override
    {
        return QString::fromLatin1(TEST_FEATURE_DEPS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    void initialize(IPluginHost* host) override
    {
        trace(QStringLiteral("init:") + id() + (host && host->eventBus() ? QString() : QStringLiteral("(no bus)")));
    }
    QWidget* createWidget(IPluginHost*) override { return nullptr; }
    QList<QAction*> auxiliaryList() const override { return {}; }
    void shutdown() override { trace(QStringLiteral("shutdown:") + id()); }

private:
    // Kept on the application object, which the test program shares.
    static void trace(const QString& line)
    {
        QStringList lines = qApp->property("registryTestTrace").toStringList();
        lines.append(line);
        qApp->setProperty("registryTestTrace", lines);
    }
};

#include "TestFeaturePlugin.moc"
