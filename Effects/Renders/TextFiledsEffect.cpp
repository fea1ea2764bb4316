#include "TextFiledsEffect.h"

#include "CColorWidget.h"
#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"
#include "ReadCuts.h"
#include "WindowOwner.h"

#include <QCheckBox>
#include <QDebug>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {
const QString kSpeed = QStringLiteral("Speed");
const QString kText = QStringLiteral("Text");
const QString kBgClear = QStringLiteral("BGC");
const QString kAntialias = QStringLiteral("Antia");
const QString kColour = QStringLiteral("F-Color");
const QString kAnimated = QStringLiteral("Animated");
const QString kFont = QStringLiteral("Font");
const QString kDirection = QStringLiteral("Direction");

// Label texts: Chinese, English, in panel order.
const char* const kLabelZh[7] = {"文本", "背景透明", "抗锯齿", "文字颜色", "动画", "文字大小", "方向"};
const char* const kLabelEn[7] = {"Text", "bg-Clear", "Antialias", "FontColor", "Animate", "FontSize", "Direction"};
const char* const kAxisNames[3] = {"X", "Y", "Z"};

} // namespace

TextFiledsEffect::TextFiledsEffect()
{
    m_axis[0] = true;
    m_axis[1] = false;
    m_axis[2] = false;
    RType = 4;
    designerUi();
    setSpeed(0.002);
    setDirection(1);
}

TextFiledsEffect::~TextFiledsEffect()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    if (m_fontDialog) {
        m_fontDialog->close();
        m_fontDialog->deleteLater();
    }
    QObject::disconnect(languageConnection);
    std::lock_guard<std::mutex> guard(m_mutex);
    releaseImageLocked();
}

// --- text image --------------------------------------------------------------------

void TextFiledsEffect::releaseImageLocked()
{
    if (m_painter) {
        m_painter->end();
        delete m_painter;
        m_painter = nullptr;
    }
    delete m_image;
    m_image = nullptr;
}

bool TextFiledsEffect::layoutOnce(int x, int y)
{
    releaseImageLocked();
    const bool nullBounds = m_bounds.right() - m_bounds.left() == -1;
    int width = nullBounds ? x : m_bounds.right() - m_bounds.left() + 1;
    int height = m_bounds.bottom() - m_bounds.top() == -1 ? y : m_bounds.bottom() - m_bounds.top() + 1;
    if (width < 2)
        width = 1;
    if (height < 2)
        height = 1;
    m_image = new QImage(width, height, QImage::Format_A2RGB30_Premultiplied);
    m_image->fill(Qt::transparent);
    m_painter = new QPainter(m_image);
    m_painter->setPen(QPen(m_colour, 1));
    if (!m_customFont)
        m_font = m_painter->font();
    m_font.setStyleStrategy(m_antialias.load() ? QFont::PreferAntialias : QFont::NoAntialias);
    m_font.setPointSize(m_fontSize);
    m_painter->setFont(m_font);
    const QString shown = m_text.isEmpty() ? QStringLiteral(" ") : m_text;
    QRect drawn;
    m_painter->drawText(QRect(0, 0, width, height), Qt::AlignLeft | Qt::AlignVCenter, shown, &drawn);
    m_bounds = drawn;
    return m_image->size() == QSize(m_bounds.width(), m_bounds.height());
}

void TextFiledsEffect::renderTextImage(int x, int y, int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The image is sized from the bounds of the previous pass; a new text
    // settles after two passes. A layout that never settles (a font whose
    // bounds depend on the rectangle) stops after a few passes.
    m_layoutPasses = 0;
    while (m_layoutPasses < kMaxLayoutPasses) {
        ++m_layoutPasses;
        if (layoutOnce(x, y))
            break;
    }
}

void TextFiledsEffect::setText(const QString& given)
{
    QString text = given;
    if (text.size() > kMaxTextChars) {
        int keep = kMaxTextChars;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
    }
    if (m_edit && m_edit->toPlainText() != text) {
        QSignalBlocker block(m_edit);
        m_edit->setPlainText(text);
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_text = text;
    }
    requestBufferClear();
    const QVector3D size = layoutMatrix();
    renderTextImage(int(size.x()), int(size.y()), int(size.z()));
}

void TextFiledsEffect::setTextFont(const QFont& font)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_fontSize = font.pointSize() > 0 ? font.pointSize() : m_fontSize;
        m_customFont = true;
        m_font = font;
    }
    requestBufferClear();
    const QVector3D size = layoutMatrix();
    renderTextImage(int(size.x()), int(size.y()), int(size.z()));
    if (m_fontDialog)
        m_fontDialog->setCurrentFont(font);
    if (m_sizeBox) {
        QSignalBlocker block(m_sizeBox);
        m_sizeBox->setValue(m_fontSize);
    }
}

int TextFiledsEffect::fontPointSize() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fontSize;
}

void TextFiledsEffect::setTextColour(const QColor& c)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_colour = c;
    }
    const QVector3D size = layoutMatrix();
    renderTextImage(int(size.x()), int(size.y()), int(size.z()));
}

void TextFiledsEffect::setBackgroundClear(bool on)
{
    m_bgClear = on;
    if (m_bgClearBox) {
        QSignalBlocker block(m_bgClearBox);
        m_bgClearBox->setChecked(on);
    }
}

void TextFiledsEffect::setAntialias(bool on)
{
    m_antialias = on;
    if (m_antialiasBox) {
        QSignalBlocker block(m_antialiasBox);
        m_antialiasBox->setChecked(on);
    }
    requestBufferClear();
    const QVector3D size = layoutMatrix();
    renderTextImage(int(size.x()), int(size.y()), int(size.z()));
}

void TextFiledsEffect::setAnimated(bool on)
{
    m_animated = on;
    if (m_animateBox) {
        QSignalBlocker block(m_animateBox);
        m_animateBox->setChecked(on);
    }
    if (m_animationPanel)
        m_animationPanel->setVisible(on);
    if (!on)
        AnimateReset();
}

QString TextFiledsEffect::text() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_text;
}

QString TextFiledsEffect::editText() const
{
    // What is saved is what a read takes back.
    QString typed = m_edit ? m_edit->toPlainText() : text();
    if (typed.size() > kMaxTextChars) {
        int keep = kMaxTextChars;
        if (typed.at(keep - 1).isHighSurrogate())
            --keep;
        typed.truncate(keep);
    }
    return typed;
}

QColor TextFiledsEffect::textColour() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_colour;
}

QSize TextFiledsEffect::imageSize() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_image ? m_image->size() : QSize();
}

QRect TextFiledsEffect::textBounds() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bounds;
}

void TextFiledsEffect::setSpeed(double value)
{
    if (m_increment)
        m_increment->setVal(value * 1000.0);
    else
        m_speedValue = value;
}

double TextFiledsEffect::cSpeed()
{
    return m_speedValue.load();
}

void TextFiledsEffect::setDirection(int mask)
{
    for (int a = 0; a < 3; ++a) {
        const bool on = (mask >> a) & 1;
        m_axis[a] = on;
        if (m_axisButtons[a])
            m_axisButtons[a]->setText(on ? QStringLiteral("<%1>").arg(QLatin1String(kAxisNames[a]))
                                         : QString::fromLatin1(kAxisNames[a]));
    }
    m_mask = mask;
    SettingsLock lock = lockSettings();
    direction = mask;
}

void TextFiledsEffect::AnimateReset()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_progress = 0.0;
        m_scroll[0] = m_scroll[1] = m_scroll[2] = 0.0f;
    }
    requestBufferClear();
}

void TextFiledsEffect::setTmpShape(int*** buffer, int x, int y, int z)
{
    bool needImage = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        needImage = !m_image;
    }
    {
        SettingsLock lock = lockSettings();
        needImage = needImage || x != sizeX || y != sizeY || z != sizeZ;
    }
    if (needImage)
        renderTextImage(x, y, z);
    IEffect::setTmpShape(buffer, x, y, z);
}

// --- frame -------------------------------------------------------------------------

bool TextFiledsEffect::RenderFrame()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_image)
            return false;
    }
    if (!IRender::RenderFrame())
        return false;
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer)
        return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_image)
        return false;
    const int width = m_image->width();
    const int height = m_image->height();
    const bool clear = m_bgClear.load();
    const unsigned alpha = unsigned(v.opacity) << 24;
    for (int i = 0; i < v.z; ++i) {
        const int plane = int(v.pz + float(i));
        if (plane < 0 || plane >= v.z || float(i) < m_scroll[2])
            continue;
        for (int j = 0; j < v.y; ++j) {
            const int row = int(v.py + float(j));
            const int sr = int(float(j) - m_scroll[1]);
            if (row < 0 || row >= v.y || sr < 0 || sr >= height)
                continue;
            if (fxcolour::isReleased(this))
                return false;
            int* cells = v.buffer[plane][row];
            const quint32* line = reinterpret_cast<const quint32*>(m_image->constScanLine(sr));
            for (int k = 0; k < v.x; ++k) {
                const int col = int(v.px + float(k));
                if (col < 0 || col >= v.x || cells[v.x + col] == 0)
                    continue;
                const int sc = int(float(k) - m_scroll[0]);
                if (sc < 0 || sc >= width)
                    continue;
                fxcolour::putPixel(cells[col], line[sc], alpha, clear);
            }
        }
    }
    if (m_animated.load()) {
        if (m_progress == 1.0)
            m_progress = 0.0;
        m_scroll[0] = m_axis[0].load() ? float((v.x + width) * m_progress - width) : 0.0f;
        m_scroll[1] = m_axis[1].load() ? float((v.y + height) * m_progress - height) : 0.0f;
        m_scroll[2] = m_axis[2].load() ? float(v.z * m_progress) : 0.0f;
        m_progress = std::min(m_progress + m_speedValue.load(), 1.0);
        requestBufferClear();
    }
    return true;
}

// --- files and copies ------------------------------------------------------------

IEffect* TextFiledsEffect::cloneNewObj()
{
    auto* clone = new TextFiledsEffect;
    clone->setText(editText());
    clone->setBackgroundClear(backgroundClear());
    clone->setAntialias(m_antialias.load());
    if (clone->m_swatch)
        clone->m_swatch->setCColr(textColour());
    else
        clone->setTextColour(textColour());
    // The font as it is drawn, at the size in use, whether it was picked in
    // the dialog or the size was typed into the spin box.
    QFont font;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        font = m_font;
        font.setPointSize(m_fontSize);
    }
    clone->setTextFont(font);
    clone->setAnimated(animated());
    clone->setSpeed(cSpeed());
    clone->setDirection(directionMask());
    // Common settings, then the position truncated to whole cells.
    fxcolour::copyCommonAndPosition(this, clone);
    return clone;
}

IEffect* TextFiledsEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return this;
    const QVector3D pos = mapPosition();
    setPosition(int(pos.x()), int(pos.y()), int(pos.z()));
    QStringList expected = {kSpeed, kText, kBgClear, kAntialias, kColour, kAnimated, kFont, kDirection};
    while (!reader->atEnd()) {
        if (reader->isStartElement() && expected.contains(reader->name().toString())) {
            const QString name = reader->name().toString();
            expected.removeAll(name);
            const QString value = fxcolour::readElementText(reader);
            if (name == kSpeed) {
                setSpeed(value.toDouble());
            } else if (name == kText) {
                if (value.size() > kMaxTextChars) {
                    lumensdk::noteReadCut();
                    qWarning().nospace() << "[effects] text layer: a text of " << value.size()
                                         << " characters cut to " << kMaxTextChars;
                    lumensdk::noteLayerRead(lumensdk::isChineseLanguage()
                                                ? QStringLiteral("文字超过 %1 个字符，已截断。").arg(kMaxTextChars)
                                                : QStringLiteral("The text was longer than %1 characters and was cut.")
                                                      .arg(kMaxTextChars));
                }
                setText(value);
            } else if (name == kBgClear) {
                setBackgroundClear(value.toInt() != 0);
            } else if (name == kAntialias) {
                setAntialias(value.toInt() != 0);
            } else if (name == kColour) {
                const QColor c = QColor::fromRgba(value.toUInt());
                if (m_swatch)
                    m_swatch->setCColr(c);
                else
                    setTextColour(c);
            } else if (name == kAnimated) {
                setAnimated(value.toInt() != 0);
            } else if (name == kFont) {
                QFont f;
                f.fromString(value);
                setTextFont(f);
            } else {
                setDirection(value.toInt());
            }
        }
        if (expected.isEmpty() || (reader->isEndElement() && reader->name() == fxcolour::kItemElement))
            break;
        reader->readNext();
    }
    requestBufferClear();
    const QVector3D size = layoutMatrix();
    renderTextImage(int(size.x()), int(size.y()), int(size.z()));
    return this;
}

QString* TextFiledsEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    QFont font;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        font = m_font;
    }
    writer->writeTextElement(kSpeed, QString::number(cSpeed(), 'g', 6));
    writer->writeTextElement(kText, editText());
    writer->writeTextElement(kBgClear, backgroundClear() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(kAntialias, m_antialias.load() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(kColour, QString::number(textColour().rgb()));
    writer->writeTextElement(kAnimated, animated() ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeTextElement(kFont, font.toString());
    writer->writeTextElement(kDirection, QString::number(directionMask()));
    writer->writeEndElement();
    return nullptr;
}

QPixmap TextFiledsEffect::coverPixmap()
{
    QPixmap pix = fxcolour::gradientCover(QColor(6, 18, 28), QColor(5, 40, 60), QColor(0, 8, 20));
    {
        QPainter painter(&pix);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(36, 220, 255, 170), 2.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(18, 24, 74, 20);
        painter.drawLine(24, 34, 82, 32);
        painter.drawLine(16, 44, 68, 48);
        painter.setPen(QPen(QColor(160, 245, 255, 90), 5.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(20, 23, 74, 20);
        painter.drawLine(24, 34, 82, 32);
    }
    coverPix = pix;
    return pix;
}

QString TextFiledsEffect::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("实时文字") : QStringLiteral("Live Text");
    return titleText;
}

void TextFiledsEffect::freeMyObject()
{
    // The flag first, so a frame in progress stops; the picture is then freed
    // under the same mutex the frame holds while it samples.
    fxcolour::markReleased(this);
    std::lock_guard<std::mutex> guard(m_mutex);
    releaseImageLocked();
}

// --- panel -------------------------------------------------------------------------

void TextFiledsEffect::retranslate(bool withColons)
{
    const bool zh = lumensdk::isChineseLanguage();
    const QString colon = withColons ? QStringLiteral(":") : QString();
    for (int i = 0; i < 7; ++i) {
        if (m_labels[i])
            m_labels[i]->setText(QString::fromUtf8(zh ? kLabelZh[i] : kLabelEn[i]) + colon);
    }
    if (m_setButton)
        m_setButton->setText(zh ? QStringLiteral("设置文本") : QStringLiteral("Set"));
    if (m_fontButton)
        m_fontButton->setText(zh ? QStringLiteral("设置字体") : QStringLiteral("FontFamily"));
    if (m_increment)
        m_increment->setTextLabel(zh ? QStringLiteral("增量") + colon
                                     : (withColons ? QStringLiteral("Increment:") : QStringLiteral("Incremental")),
                                  0);
}

void TextFiledsEffect::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    QObject* guard = lifetimeGuard();
    auto makeRow = [&](int height) {
        auto* row = new QWidget(panel);
        row->setFixedHeight(height);
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(1);
        if (panelLayout)
            panelLayout->addWidget(row);
        return std::make_pair(row, box);
    };
    auto makeLabel = [&](QWidget* parent, int index, int width, Qt::Alignment align) {
        auto* label = new QLabel(parent);
        label->setMinimumWidth(width);
        label->setFont(panelFont);
        label->setAlignment(align);
        m_labels[index] = label;
        return label;
    };

    auto row1 = makeRow(32);
    row1.second->addWidget(makeLabel(row1.first, 0, 60, Qt::AlignRight | Qt::AlignTop));
    m_edit = new QTextEdit(row1.first);
    m_edit->setFixedHeight(28);
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit->setPlainText(m_text);
    m_setButton = new QPushButton(row1.first);
    m_setButton->setFixedHeight(28);
    row1.second->addWidget(m_edit);
    row1.second->addWidget(m_setButton);
    QObject::connect(m_setButton, &QPushButton::clicked, guard, [this]() { setText(m_edit->toPlainText()); });

    auto row2 = makeRow(30);
    m_bgClearBox = new QCheckBox(row2.first);
    m_antialiasBox = new QCheckBox(row2.first);
    m_swatch = new CColorWidget(row2.first);
    m_swatch->setFixedSize(35, 24);
    {
        QSignalBlocker block(m_swatch);
        m_swatch->setCColr(m_colour);
    }
    row2.second->addWidget(makeLabel(row2.first, 1, 70, Qt::AlignRight | Qt::AlignVCenter));
    row2.second->addWidget(m_bgClearBox);
    row2.second->addWidget(makeLabel(row2.first, 2, 70, Qt::AlignRight | Qt::AlignVCenter));
    row2.second->addWidget(m_antialiasBox);
    row2.second->addWidget(makeLabel(row2.first, 3, 70, Qt::AlignRight | Qt::AlignVCenter));
    row2.second->addWidget(m_swatch, 0, Qt::AlignLeft);
    QObject::connect(m_bgClearBox, &QCheckBox::toggled, guard, [this](bool on) { m_bgClear = on; });
    QObject::connect(m_antialiasBox, &QCheckBox::toggled, guard, [this](bool on) { setAntialias(on); });
    QObject::connect(m_swatch, &CColorWidget::ccorChanged, guard, [this](const QColor& c) { setTextColour(c); });

    auto row3 = makeRow(30);
    m_animateBox = new QCheckBox(row3.first);
    m_animateBox->setChecked(true);
    m_fontButton = new QPushButton(row3.first);
    // As wide as its text asks, in either language.
    m_fontButton->setFixedHeight(26);
    m_fontButton->setMinimumWidth(70);
    m_sizeBox = new QSpinBox(row3.first);
    m_sizeBox->setFixedHeight(26);
    m_sizeBox->setMinimum(1);
    m_sizeBox->setValue(m_fontSize);
    row3.second->addWidget(makeLabel(row3.first, 4, 70, Qt::AlignRight | Qt::AlignVCenter));
    row3.second->addWidget(m_animateBox, 0, Qt::AlignLeft);
    row3.second->addWidget(m_fontButton, 0, Qt::AlignLeft);
    row3.second->addWidget(makeLabel(row3.first, 5, 60, Qt::AlignLeft | Qt::AlignVCenter));
    row3.second->addWidget(m_sizeBox, 0, Qt::AlignLeft);
    row3.second->addSpacing(3);
    QObject::connect(m_animateBox, &QCheckBox::toggled, guard, [this](bool on) { setAnimated(on); });
    QObject::connect(m_fontButton, &QPushButton::clicked, guard, [this]() {
        if (!m_fontDialog) {
            m_fontDialog = new QFontDialog(nullptr);
            m_fontDialog->setModal(false);
            lumensdk::setWindowOwner(m_fontDialog, lifetimeGuard());
            QObject::connect(m_fontDialog, &QFontDialog::fontSelected, lifetimeGuard(),
                             [this](const QFont& f) { setTextFont(f); });
        }
        QFont current;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            current = m_font;
        }
        m_fontDialog->setCurrentFont(current);
        m_fontDialog->show();
    });
    QObject::connect(m_sizeBox, QOverload<int>::of(&QSpinBox::valueChanged), guard, [this](int v) {
        if (!m_sizeBox->hasFocus())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fontSize = v;
        }
        requestBufferClear();
        const QVector3D size = layoutMatrix();
        renderTextImage(int(size.x()), int(size.y()), int(size.z()));
    });

    m_animationPanel = new QWidget(panel);
    m_animationPanel->setFixedHeight(58);
    m_animationPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* animLayout = new QVBoxLayout(m_animationPanel);
    animLayout->setContentsMargins(0, 0, 0, 0);
    animLayout->setSpacing(1);
    m_increment = new CSliderSpinbox(CSliderSpinbox::IntSpin, m_animationPanel);
    m_increment->setMinVal(0);
    m_increment->setMaxVal(1000);
    QObject::connect(m_increment, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this](double v) {
        m_speedValue = v / 1000.0;
        SettingsLock lock = lockSettings();
        speed = v / 1000.0;
    });
    m_increment->setVal(2);
    animLayout->addWidget(m_increment);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(makeLabel(m_animationPanel, 6, 60, Qt::AlignRight | Qt::AlignVCenter));
    for (int a = 0; a < 3; ++a) {
        m_axisButtons[a] = new QPushButton(QString::fromLatin1(kAxisNames[a]), m_animationPanel);
        dirRow->addWidget(m_axisButtons[a]);
        QObject::connect(m_axisButtons[a], &QPushButton::clicked, guard, [this, a]() {
            const bool wasOn = m_axis[a].load();
            const int mask = wasOn ? (directionMask() & ~(1 << a)) : (directionMask() | (1 << a));
            setDirection(mask);
        });
    }
    animLayout->addLayout(dirRow);
    if (panelLayout) {
        panelLayout->addWidget(m_animationPanel);
        panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    retranslate(true);
    languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(),
                                          &lumensdk::LanguageNotifier::languageChanged, guard,
                                          [this](int) { retranslate(false); });
}
