#include "CGradientColorBox.h"

#include "LanguageNotifier.h"
#include "ThemeManager.h"

#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kChannels = 5;
constexpr int kMinPreviewWidth = 220;
constexpr int kMinPreviewHeight = 24;

const char kStyleTemplate[] =
    "QWidget{background-color:%1; color:%4;}"
    "QLabel{background-color:transparent; color:%4;}"
    "QPushButton{background-color:%2; color:%4; border:1px solid %3; border-radius:6px; "
    "min-height:22px; padding:2px 8px;}"
    "QPushButton:hover{background-color:%6; border-color:%7;}"
    "QPushButton:pressed{background-color:%7; color:%8;}"
    "QSlider::groove:vertical{background:%6; border:1px solid %3; width:6px; border-radius:3px;}"
    "QSlider::handle:vertical{background:%7; border:1px solid %7; height:12px; margin:0 -5px; "
    "border-radius:6px;}"
    "QSlider::add-page:vertical{background:%6; border-radius:3px;}"
    "QSlider::sub-page:vertical{background:%5; border-radius:3px;}";
} // namespace

CGradientColorBox::CGradientColorBox(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(280, 340);
    ApplyThemeStyles();

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 8, 10, 10);
    box->setSpacing(8);

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);

    createSlider(QStringLiteral("R"), 0);
    createSlider(QStringLiteral("G"), 1);
    createSlider(QStringLiteral("B"), 2);
    createSlider(QStringLiteral("W"), 3);
    createSlider(QStringLiteral("A"), 4);

    const QString names = QStringLiteral("RGBWA");
    for (int i = 0; i < kChannels; ++i) {
        auto* name = new QLabel(QString(names.at(i)), this);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(name, 0, i);
        grid->addWidget(sliders.at(i), 1, i, Qt::AlignHCenter);
        grid->addWidget(valueLabels.at(i), 2, i);
    }
    box->addLayout(grid);

    preview = new QLabel(this);
    preview->setMinimumHeight(24);
    preview->setFrameShape(QFrame::Box);
    box->addWidget(preview);

    gradientCloseButton = new QPushButton(this);
    box->addWidget(gradientCloseButton, 0, Qt::AlignHCenter);

    connect(gradientCloseButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged,
            this, [this](int) { retranslateTexts(); });
    retranslateTexts();

    if (sliders.size() >= kChannels)
        applySliderValues(255, 0, 0, 0, 0);
}

CGradientColorBox::~CGradientColorBox()
{
    // Children are destroyed after this part of the box; keep their last
    // signals away from its handlers.
    for (QSlider* slider : sliders)
        slider->disconnect(this);
}

QSlider* CGradientColorBox::createSlider(const QString& /*name*/, int /*index*/)
{
    auto* slider = new QSlider(Qt::Vertical, this);
    slider->setRange(0, 255);
    slider->setMinimumHeight(170);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(32);
    sliders.append(slider);

    auto* label = new QLabel(QStringLiteral("0"), this);
    label->setAlignment(Qt::AlignCenter);
    valueLabels.append(label);

    connect(slider, &QSlider::valueChanged, this, [this](int) { onGradientSliderMoved(); });
    connect(slider, &QSlider::sliderReleased, this, &CGradientColorBox::colorValuesCommitted);
    return slider;
}

void CGradientColorBox::onGradientSliderMoved()
{
    if (updatingSliders)
        return;
    syncPreview();
    emitCurrentColor();
}

void CGradientColorBox::setColorValues(int r, int g, int b, int w, int a)
{
    if (sliders.size() < kChannels)
        return;
    applySliderValues(r, g, b, w, a);
}

void CGradientColorBox::applySliderValues(int r, int g, int b, int w, int a)
{
    const int values[kChannels] = {r, g, b, w, a};
    updatingSliders = true;
    for (int i = 0; i < kChannels && i < sliders.size(); ++i)
        sliders.at(i)->setValue(qBound(0, values[i], 255));
    updatingSliders = false;
    syncPreview();
}

void CGradientColorBox::syncPreview()
{
    if (sliders.size() < kChannels || valueLabels.size() < kChannels || !preview)
        return;
    for (int i = 0; i < kChannels; ++i)
        valueLabels.at(i)->setText(QString::number(sliders.at(i)->value()));
    QSize size = preview->size();
    if (size.width() < 1)
        size.setWidth(kMinPreviewWidth);
    if (size.height() < 1)
        size.setHeight(kMinPreviewHeight);
    QPixmap pixmap(size);
    pixmap.fill(QColor(sliders.at(0)->value(), sliders.at(1)->value(), sliders.at(2)->value()));
    preview->setPixmap(pixmap);
}

void CGradientColorBox::emitCurrentColor()
{
    if (sliders.size() < kChannels)
        return;
    emit colorValuesChanged(sliders.at(0)->value(), sliders.at(1)->value(),
                            sliders.at(2)->value(), sliders.at(3)->value(),
                            sliders.at(4)->value());
}

void CGradientColorBox::retranslateTexts()
{
    const bool zh = lumensdk::isChineseLanguage();
    setWindowTitle(zh ? QStringLiteral("渐变盒") : QStringLiteral("Gradient Box"));
    if (gradientCloseButton)
        gradientCloseButton->setText(zh ? QStringLiteral("关闭") : QStringLiteral("Close"));
}

void CGradientColorBox::ApplyThemeStyles()
{
    ThemeManager::applyPanelStyle(this, ThemeManager::elevatedPanelColor(), kStyleTemplate);
    update();
}

bool CGradientColorBox::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        ApplyThemeStyles();
    return QWidget::event(event);
}

void CGradientColorBox::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
