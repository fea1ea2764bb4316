#pragma once

// Tells the user's edits of a layer stack apart from the stack's own
// changes. The layers' settings panels come from the plug-ins and have no
// common change signal, so the watch looks at what a user does: around each
// click, key or wheel turn inside the watched widgets (the inspector with the
// stack's tabs, its menus and the layers' map dialogs) it compares a print of
// the shown stack (its layers in order, their links, blend mode, opacity,
// output brightness and saved settings) before and after, and names what
// changed. Loading, playback and an effect's own animation send no input
// events, so they are never taken for edits.
//
// GUI thread only.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class IEffect;
class MapRender;

class LayerEditWatch : public QObject
{
    Q_OBJECT
public:
    struct Layer
    {
        const IEffect* effect = nullptr;
        bool linked = false;
        int blendMode = 0;
        int opacity = 0;
        int brightness = 0;
        QByteArray settings; // the layer's RItem as a save writes it
    };
    using Print = QVector<Layer>;

    // Watches the application's input events once installed.
    explicit LayerEditWatch(QObject* parent = nullptr);
    ~LayerEditWatch() override;

    // The stack the watched widgets show (may return null).
    std::function<MapRender*()> shownStack;
    // True when the object is one of the watched widgets or inside one.
    std::function<bool(QObject* object)> isWatched;

    static Print printOf(MapRender* stack);
    // The reasons between two prints of one stack: "layer-add",
    // "layer-remove", "layer-order", "layer-link", "layer-blend",
    // "layer-opacity", "layer-brightness", "effect-settings".
    static QStringList differences(const Print& before, const Print& after);

signals:
    void edited(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLayerClosed();
    void onLayerMoved();
    void scheduleCheck();
    void check();

    bool m_hasBaseline = false;
    QPointer<MapRender> m_baselineStack;
    Print m_baseline;
    bool m_checkQueued = false;
};
