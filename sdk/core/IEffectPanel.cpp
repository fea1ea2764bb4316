// The settings panel base of every effect layer and its link to the map
// dialog.
#include "IEffect.h"

#include "IEffectSliders.h"
#include "LanguageNotifier.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#if __has_include("CSliderSpinbox.h")
#include "CSliderSpinbox.h"
#define LUMENKIT_HAVE_SLIDER_SPINBOX 1
#endif

void lumensdk_effect::setSliderValue(CSliderSpinbox* slider, double value, bool blockSignals)
{
#ifdef LUMENKIT_HAVE_SLIDER_SPINBOX
    if (!slider)
        return;
    const bool wasBlocked = blockSignals ? slider->blockSignals(true) : false;
    slider->setVal(value);
    if (blockSignals)
        slider->blockSignals(wasBlocked);
#else
    Q_UNUSED(slider);
    Q_UNUSED(value);
    Q_UNUSED(blockSignals);
#endif
}

void IEffect::designerUi()
{
    auto* panel = new QWidget;
    settingsPanel = panel;
    QObject::connect(
        panel, &QObject::destroyed, m_lifetime, [this](QObject* gone) { onPanelDestroyed(gone); },
        Qt::DirectConnection);
    panel->setMinimumSize(260, 0);
    panel->setMaximumSize(352, 9999);
    panel->setObjectName(QStringLiteral("widgetMainEffect"));

    panelFont.setKerning(true);
    panelFont.setPointSize(8);

    panelLayout = new QVBoxLayout(panel);
    panelLayout->setSpacing(1);
    panelLayout->setContentsMargins(1, 1, 1, 1);

    auto* mapRow = new QWidget(panel);
    mapRow->setObjectName(QStringLiteral("widgetOpc"));
    auto* rowLayout = new QHBoxLayout(mapRow);
    rowLayout->setSpacing(3);

    mapButton = new QPushButton(lumensdk::isChineseLanguage() ? QStringLiteral("地图")
                                                             : QStringLiteral("Map"),
                                mapRow);
    mapButton->setFont(panelFont);
    rowLayout->addWidget(mapButton);

    panelLayout->addWidget(mapRow);
    mapRow->hide();
    mapButton->hide();

    // Bound to the effect's lifetime: a panel that outlives its effect must
    // not open a dialog for a freed effect.
    QObject::connect(
        mapButton, &QPushButton::clicked, m_lifetime,
        [this] {
            if (MapDialogOpener open = mapDialogOpener())
                open(this);
        },
        Qt::DirectConnection);
}

void IEffect::onPanelDestroyed(QObject* panel)
{
    // A panel replaced by a later designerUi() call must not clear the new one.
    if (panel != settingsPanel)
        return;
    settingsPanel = nullptr;
    mapButton = nullptr;
    opacityControl = nullptr;
    panelLayout = nullptr;
}
