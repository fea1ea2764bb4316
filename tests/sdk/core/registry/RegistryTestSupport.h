#pragma once

// Helpers shared by the registry tests: the built test plug-in folders and
// small in-process fakes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include "PluginInterfaces.h"

namespace registry_test {

// Folder of one test case's built libraries, e.g. casePath("valid").
inline QString casePath(const QString& caseDir)
{
    return QStringLiteral(REGISTRY_TEST_PLUGIN_DIR "/") + caseDir;
}

inline QString caseFile(const QString& caseDir, const QString& fileName)
{
    return casePath(caseDir) + QLatin1Char('/') + fileName;
}

// Copies a built library (or any file) into dir under a new name; a copy is
// loaded as a library of its own.
inline bool copyAs(const QString& source, const QTemporaryDir& dir, const QString& name)
{
    return QFile::copy(source, dir.filePath(name));
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Lines the test feature libraries trace into the shared application object.
inline QStringList libraryTrace()
{
    return qApp->property("registryTestTrace").toStringList();
}

inline void clearLibraryTrace()
{
    qApp->setProperty("registryTestTrace", QStringList());
}

// Ids of the test effect libraries whose root object has been built.
inline QStringList constructedLibraries()
{
    return qApp->property("registryTestConstructed").toStringList();
}

// An effect plug-in compiled into the program (not a QObject).
class FakeEffectPlugin : public IEffectPlugin
{
public:
    FakeEffectPlugin(const QString& id, const QString& category, int rtype = 0,
                     const QString& name = QStringLiteral("Fake"))
        : m_id(id)
        , m_category(category)
        , m_rtype(rtype)
        , m_name(name)
    {
    }
    QString id() const override { return m_id; }
    QString displayName() const override { return m_name; }
    QString category() const override { return m_category; }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return nullptr; }
    int legacyRType() const override { return m_rtype; }

private:
    QString m_id;
    QString m_category;
    int m_rtype;
    QString m_name;
};

// A feature plug-in compiled into the program; writes its calls to a trace.
class FakeFeaturePlugin : public IFeaturePlugin
{
public:
    FakeFeaturePlugin(const QString& id, const QStringList& deps, QStringList* trace)
        : m_id(id)
        , m_deps(deps)
        , m_trace(trace)
    {
    }
    QString id() const override { return m_id; }
    QString name() const override { return m_id.toUpper(); }
    QIcon icon() const override { return QIcon(); }
    QStringList dependencies() const override { return m_deps; }
    void initialize(IPluginHost* host) override
    {
        lastHost = host;
        m_trace->append(QStringLiteral("init:") + m_id);
    }
    QWidget* createWidget(IPluginHost*) override { return nullptr; }
    QList<QAction*> auxiliaryList() const override { return {}; }
    void shutdown() override { m_trace->append(QStringLiteral("shutdown:") + m_id); }

    IPluginHost* lastHost = nullptr;

private:
    QString m_id;
    QStringList m_deps;
    QStringList* m_trace;
};

} // namespace registry_test
