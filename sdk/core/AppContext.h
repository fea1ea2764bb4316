#pragma once

#include "lumenkit_global.h"

#include <QObject>
#include <QString>

// Application-wide notifications offered to feature plug-ins. The program
// itself neither emits nor listens to them (its own language and theme
// notices go through LanguageNotifier and the theme manager). The declaration
// order of the signals is their meta-object index and must not change.
class LUMENKIT_EXPORT EventBus : public QObject
{
    Q_OBJECT
public:
    explicit EventBus(QObject* parent = nullptr);

signals:
    void layoutChanged();
    void universeMappingChanged();
    void deviceEnabledChanged();
    void languageChanged(int language);
    void themeChanged(const QString& themeId);
    void projectSaved(const QString& path);
    void framePublished();
    void pluginInstalled(const QString& pluginId);
    void pluginCrashed(const QString& pluginId);
};

// Owns the event bus; the plug-in host hands both to feature plug-ins.
class LUMENKIT_EXPORT AppContext : public QObject
{
    Q_OBJECT
public:
    explicit AppContext(QObject* parent = nullptr);

    // The bus is a child of the context and lives exactly as long.
    EventBus* eventBus() const;

private:
    EventBus* m_eventBus;
};

// The process-wide context, built on first use and destroyed at exit.
LUMENKIT_EXPORT AppContext* appContext();
