#include "LayerEditWatch.h"

#include "IEffect.h"
#include "MapRender.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QTimer>
#include <QXmlStreamWriter>

namespace {

// While a modal window (a colour chooser a panel opened) is up, the change
// comes when it closes: look again this often.
constexpr int kModalRecheckMs = 100;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

LayerEditWatch::LayerEditWatch(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LayerEditWatch::~LayerEditWatch() = default;

LayerEditWatch::Print LayerEditWatch::printOf(MapRender* stack)
{
    Print print;
    if (!stack)
        return print;
    for (int i = 0; i < stack->layerCount(); ++i) {
        IEffect* effect = stack->layerAt(i);
        if (!effect)
            continue;
        Layer layer;
        layer.effect = effect;
        layer.linked = stack->isLayerLinked(i);
        {
            const IEffect::SettingsLock lock = effect->lockSettings();
            layer.blendMode = effect->LayerBlendMode;
            layer.opacity = effect->opacity;
        }
        layer.brightness = effect->outputBrightness();
        QBuffer buffer(&layer.settings);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        delete effect->WriteSettingOut(&writer);
        print << layer;
    }
    return print;
}

QStringList LayerEditWatch::differences(const Print& before, const Print& after)
{
    QStringList reasons;
    auto note = [&reasons](const char* reason) {
        if (!reasons.contains(QLatin1String(reason)))
            reasons << QString::fromLatin1(reason);
    };
    QVector<const IEffect*> was, now;
    for (const Layer& layer : before)
        was << layer.effect;
    for (const Layer& layer : after)
        now << layer.effect;
    for (const IEffect* effect : now)
        if (!was.contains(effect))
            note("layer-add");
    for (const IEffect* effect : was)
        if (!now.contains(effect))
            note("layer-remove");
    if (!reasons.isEmpty())
        return reasons;
    if (was != now)
        note("layer-order");
    for (const Layer& b : before) {
        const Layer& a = after[now.indexOf(b.effect)];
        if (a.linked != b.linked)
            note("layer-link");
        const bool blend = a.blendMode != b.blendMode;
        const bool opacity = a.opacity != b.opacity;
        const bool brightness = a.brightness != b.brightness;
        if (blend)
            note("layer-blend");
        if (opacity)
            note("layer-opacity");
        if (brightness)
            note("layer-brightness");
        // The saved settings hold those three too: they count as the
        // effect's own settings only when nothing else explains a change.
        if (!blend && !opacity && !brightness && a.settings != b.settings)
            note("effect-settings");
    }
    return reasons;
}

bool LayerEditWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (!isUserInput(event->type()) || !watched->isWidgetType() || !isWatched || !isWatched(watched))
        return false;
    MapRender* stack = shownStack ? shownStack() : nullptr;
    if (!stack)
        return false;
    // A closed or dragged tab changes the stack from inside a wait, or
    // between frames after the gesture: the stack says so itself.
    connect(stack, &MapRender::layerClosedByTab, this, &LayerEditWatch::onLayerClosed, Qt::UniqueConnection);
    connect(stack, &MapRender::layerMovedByTab, this, &LayerEditWatch::onLayerMoved, Qt::UniqueConnection);
    // The print before the event is delivered; the check runs once it has
    // been handled.
    if (!m_hasBaseline || m_baselineStack != stack) {
        m_hasBaseline = true;
        m_baselineStack = stack;
        m_baseline = printOf(stack);
    }
    scheduleCheck();
    return false;
}

void LayerEditWatch::onLayerClosed()
{
    emit edited(QStringLiteral("layer-remove"));
}

void LayerEditWatch::onLayerMoved()
{
    emit edited(QStringLiteral("layer-order"));
}

void LayerEditWatch::scheduleCheck()
{
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, &LayerEditWatch::check);
}

void LayerEditWatch::check()
{
    m_checkQueued = false;
    if (!m_hasBaseline)
        return;
    MapRender* stack = shownStack ? shownStack() : nullptr;
    if (!stack || stack != m_baselineStack) {
        // The inspector shows another stack now: switching is no edit.
        m_hasBaseline = false;
        return;
    }
    if (QApplication::activeModalWidget()) {
        m_checkQueued = true;
        QTimer::singleShot(kModalRecheckMs, this, &LayerEditWatch::check);
        return;
    }
    Print now = printOf(stack);
    const QStringList reasons = differences(m_baseline, now);
    // A drag goes on while a button is held: the next check starts here.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        m_baseline = std::move(now);
    else
        m_hasBaseline = false;
    for (const QString& reason : reasons)
        emit edited(reason);
}
