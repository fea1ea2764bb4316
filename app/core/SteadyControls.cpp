#include "SteadyControls.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

const char* const kTextsProperty = "revudazedeSteadyTexts";

// Measures the button again after a style or font change (a theme brings
// other padding and type).
class WidthKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
            || event->type() == QEvent::Polish) {
            auto* button = static_cast<QAbstractButton*>(watched);
            holdWidthForTexts(button, button->property(kTextsProperty).toStringList());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void holdWidthForTexts(QAbstractButton* button, const QStringList& texts)
{
    if (!button)
        return;
    if (!button->property(kTextsProperty).isValid())
        button->installEventFilter(new WidthKeeper(button));
    button->setProperty(kTextsProperty, texts);
    // The button's own measure of each text (padding, frame and the style's
    // least width included), taken while it shows none of them.
    const QString shown = button->text();
    const bool blocked = button->blockSignals(true);
    const bool updates = button->updatesEnabled();
    button->setUpdatesEnabled(false);
    int widest = 0;
    for (const QString& text : texts) {
        button->setText(text);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setText(shown);
    button->setUpdatesEnabled(updates);
    button->blockSignals(blocked);
    if (button->minimumWidth() != widest)
        button->setMinimumWidth(widest);
}

StatusLine::StatusLine(QWidget* parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

void StatusLine::setStatus(const QString& text)
{
    setText(text);
    updateTip();
    update();
}

QString StatusLine::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

QSize StatusLine::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(text()) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
}

QSize StatusLine::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(0, fontMetrics().height() + m.top() + m.bottom());
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateTip();
}

void StatusLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateTip();
}

void StatusLine::updateTip()
{
    const QString tip = shownText() == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
}
