#include "BusyStep.h"

#include "LanguageNotifier.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QWidget>

namespace lumensdk {

namespace {

const char* const kPassProperty = "lumensdkBusyStepPass";

struct Deferred
{
    QPointer<QObject> context;
    std::function<void()> action;
};

struct State
{
    int depth = 0;
    // What the outermost step does, in both languages.
    QString zhWhat;
    QString enWhat;
    QVector<Deferred> deferred;
    bool drainQueued = false;
    std::function<void(const QString&)> sink;
    QObject* filter = nullptr;
};

State& state()
{
    static State s;
    return s;
}

bool onWindowThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString inLanguage(const QString& zh, const QString& en)
{
    return isChineseLanguage() ? zh : en;
}

void tell(const QString& text)
{
    qInfo().noquote() << QStringLiteral("[busy] %1").arg(text);
    if (state().sink)
        state().sink(text);
}

bool passes(QObject* receiver)
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) {
        // An action's shortcut belongs to the widgets it sits on.
        if (auto* action = qobject_cast<QAction*>(receiver)) {
            const QList<QWidget*> on = action->associatedWidgets();
            widget = on.isEmpty() ? nullptr : on.first();
        } else if (receiver && receiver->parent()) {
            widget = qobject_cast<QWidget*>(receiver->parent());
        }
        if (!widget)
            return false;
    }
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kPassProperty).toBool())
            return true;
    }
    // The step's own box (its progress, a question it asks) answers.
    if (qobject_cast<QProgressDialog*>(widget->window()))
        return true;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    return modal == widget || modal->isAncestorOf(widget) || modal == widget->window();
}

// Refuses the user's input to everything but the step's own boxes while a
// step runs: the click on a queue cell, the Save shortcut, a drop of a layer.
class InputGate : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (state().depth == 0)
            return false;
        bool told = true;
        switch (event->type()) {
        case QEvent::Shortcut:
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::TouchBegin:
            if (!event->spontaneous())
                return false;
            break;
        case QEvent::Wheel:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (!event->spontaneous())
                return false;
            told = false;
            break;
        default:
            return false;
        }
        // Widgets receive what their native window got: only the widget's
        // own delivery is judged.
        if (!qobject_cast<QWidget*>(watched) && !qobject_cast<QAction*>(watched) && event->type() != QEvent::Shortcut)
            return false;
        if (passes(watched))
            return false;
        event->ignore();
        // A menu command's shortcut is told by the command's name.
        if (auto* action = qobject_cast<QAction*>(watched)) {
            QString name = action->text().remove(QLatin1Char('&'));
            while (name.endsWith(QLatin1Char('.')) || name.endsWith(QChar(0x2026)))
                name.chop(1);
            if (!name.isEmpty()) {
                tell(busyStepRefusal(name, name));
                return true;
            }
        }
        if (told)
            tell(inLanguage(QStringLiteral("%1：完成之前不接受点击和按键。").arg(state().zhWhat),
                            QStringLiteral("%1: clicks and keys are not taken until it has finished.").arg(state().enWhat)));
        return true;
    }
};

void drain()
{
    State& s = state();
    s.drainQueued = false;
    while (!s.deferred.isEmpty()) {
        // A deferred command that starts a step of its own leaves the rest
        // for that step's end.
        if (s.depth > 0)
            return;
        const Deferred next = s.deferred.takeFirst();
        if (next.context && next.action)
            next.action();
    }
}

void queueDrain()
{
    State& s = state();
    if (s.drainQueued || s.deferred.isEmpty())
        return;
    s.drainQueued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { drain(); });
}

} // namespace

BusyStep::BusyStep(const char* zhWhat, const char* enWhat)
{
    if (!onWindowThread())
        return;
    State& s = state();
    m_counted = true;
    if (s.depth++ == 0) {
        s.zhWhat = QString::fromUtf8(zhWhat);
        s.enWhat = QString::fromUtf8(enWhat);
        if (!s.filter) {
            s.filter = new InputGate(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(s.filter);
        }
    }
}

BusyStep::~BusyStep()
{
    if (!m_counted)
        return;
    State& s = state();
    if (--s.depth > 0)
        return;
    queueDrain();
}

bool busyStepRunning()
{
    return onWindowThread() && state().depth > 0;
}

QString busyStepRefusal(const QString& zhCommand, const QString& enCommand)
{
    const State& s = state();
    return inLanguage(QStringLiteral("%1：完成之前无法执行“%2”。").arg(s.zhWhat, zhCommand),
                      QStringLiteral("%1: %2 is not possible until it has finished.").arg(s.enWhat, enCommand));
}

bool refuseWhileBusy(const QString& zhCommand, const QString& enCommand)
{
    if (!busyStepRunning())
        return false;
    tell(busyStepRefusal(zhCommand, enCommand));
    return true;
}

void afterBusyStep(QObject* context, std::function<void()> action)
{
    if (!busyStepRunning()) {
        if (action)
            action();
        return;
    }
    state().deferred.append(Deferred{QPointer<QObject>(context), std::move(action)});
}

void setBusyStepNoticeSink(std::function<void(const QString& text)> sink)
{
    state().sink = std::move(sink);
}

void letInputPassDuringBusyStep(QWidget* widget)
{
    if (widget)
        widget->setProperty(kPassProperty, true);
}

} // namespace lumensdk
