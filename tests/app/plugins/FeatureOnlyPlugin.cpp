// A Qt plug-in of the right ABI that is a feature, not an effect.
#include "PluginInterfaces.h"

#include <QObject>
#include <QWidget>

class FeatureOnlyPlugin : public QObject, public IFeaturePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IFeaturePlugin_iid FILE "feature.json")
    Q_INTERFACES(IFeaturePlugin)
public:
    QString id() const override { return QStringLiteral("test.feature.only"); }
    QString name() const override { return QStringLiteral("Feature Only"); }
    QIcon icon() const override { return QIcon(); }
    QStringList dependencies() const override { return QStringList(); }
    void initialize(IPluginHost*) override {}
    QWidget* createWidget(IPluginHost*) override { return nullptr; }
    QList<QAction*> auxiliaryList() const override { return QList<QAction*>(); }
    void shutdown() override {}
};

#include "FeatureOnlyPlugin.moc"
