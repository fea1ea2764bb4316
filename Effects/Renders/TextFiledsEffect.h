#pragma once

#include "IEffect.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QRect>

#include <atomic>
#include <memory>
#include <mutex>

class CColorWidget;
class CSliderSpinbox;
class QCheckBox;
class QFontDialog;
class QLabel;
class QPainter;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QWidget;

// A line of text rasterised once into an image and sampled onto the lamps,
// optionally moving along X, Y and Z.
class TextFiledsEffect : public QObject, public IRender
{
public:
    TextFiledsEffect();
    ~TextFiledsEffect() override;

    bool RenderFrame() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;
    void setSpeed(double value) override;
    void setDirection(int mask) override;
    double cSpeed() override;

    void renderTextImage(int x, int y, int z);
    void setText(const QString& text);
    void setTextFont(const QFont& font);
    void setTextColour(const QColor& c);
    void setBackgroundClear(bool on);
    void setAntialias(bool on);
    void setAnimated(bool on);

    QString text() const;
    QString editText() const;
    QColor textColour() const;
    int directionMask() const { return m_mask.load(); }
    bool animated() const { return m_animated.load(); }
    bool backgroundClear() const { return m_bgClear.load(); }
    QSize imageSize() const;
    QRect textBounds() const;
    int lastLayoutPasses() const { return m_layoutPasses; }
    // The point size the text is drawn at, and its spin box.
    int fontPointSize() const;
    QSpinBox* fontSizeBox() const { return m_sizeBox; }
    QTextEdit* textEdit() const { return m_edit; }
    QPushButton* axisButton(int axis) const { return m_axisButtons[axis]; }
    CSliderSpinbox* incrementControl() const { return m_increment; }

    // The most re-layout passes one rasterisation takes.
    static constexpr int kMaxLayoutPasses = 4;
    // The longest text the layer takes: what its one-line box and the
    // picture it draws show (a text of megabytes was laid out for minutes
    // on the window thread). A longer one is cut, at read told.
    static constexpr int kMaxTextChars = 16384;

private:
    bool layoutOnce(int x, int y);
    void releaseImageLocked();
    void retranslate(bool withColons);

    mutable std::mutex m_mutex; // text image, painter, bounds, text, colour, font, animation state
    QString m_text = QStringLiteral("Revudazede");
    QColor m_colour = QColor(0, 128, 128);
    QFont m_font;
    bool m_customFont = false;
    int m_fontSize = 10;
    QImage* m_image = nullptr;
    QPainter* m_painter = nullptr;
    QRect m_bounds;
    double m_progress = 0.0;
    float m_scroll[3] = {0, 0, 0};
    int m_layoutPasses = 0;

    std::atomic<bool> m_axis[3];
    std::atomic<int> m_mask{1};
    std::atomic<double> m_speedValue{0.002};
    std::atomic<bool> m_bgClear{false};
    std::atomic<bool> m_antialias{false};
    std::atomic<bool> m_animated{true};

    QTextEdit* m_edit = nullptr;
    QPushButton* m_setButton = nullptr;
    QCheckBox* m_bgClearBox = nullptr;
    QCheckBox* m_antialiasBox = nullptr;
    QCheckBox* m_animateBox = nullptr;
    CColorWidget* m_swatch = nullptr;
    QPushButton* m_fontButton = nullptr;
    QSpinBox* m_sizeBox = nullptr;
    QWidget* m_animationPanel = nullptr;
    CSliderSpinbox* m_increment = nullptr;
    QPushButton* m_axisButtons[3] = {nullptr, nullptr, nullptr};
    QLabel* m_labels[7] = {};
    QFontDialog* m_fontDialog = nullptr;
};
