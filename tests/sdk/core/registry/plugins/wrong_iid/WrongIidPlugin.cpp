// A Qt plug-in of the right ABI that implements some other interface.
#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtPlugin>

class IUnrelatedPlugin
{
public:
    virtual ~IUnrelatedPlugin() = default;
    virtual int answer() const = 0;
};
Q_DECLARE_INTERFACE(IUnrelatedPlugin, "com.revudazede.IUnrelatedPlugin/1.0")

class WrongIidPlugin : public QObject, public IUnrelatedPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.revudazede.IUnrelatedPlugin/1.0" FILE "metadata.json")
    Q_INTERFACES(IUnrelatedPlugin)
public:
    // Leaves the same trace as the test effect libraries, so a test can tell
    // whether the scan ever built it.
    WrongIidPlugin()
    {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QStringList built = app->property("registryTestConstructed").toStringList();
            built.append(QStringLiteral("com.revudazede.effects.unrelated.dll"));
            app->setProperty("registryTestConstructed", built);
        }
    }
    int answer() const override { return 42; }
};

#include "WrongIidPlugin.moc"
