#pragma once

#include "IEffect.h"

#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <mutex>

class ColorList;
class CSliderSpinbox;
class QPushButton;

// Fills every lamp with one colour that fades through a list of colours.
class RainBow : public IRender, public QObject
{
public:
    explicit RainBow(QObject* parent = nullptr);
    ~RainBow() override;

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
    double cSpeed() override;
    void setVectorColor(QVector<unsigned int>* colors) override;

    // Sets the BPM as given, without the old raw-step reading.
    void setBpm(double beats);
    QVector<unsigned int> colours() const;
    ColorList* colourTable() const { return m_table; }
    CSliderSpinbox* bpmControl() const { return m_bpmControl; }
    double step() const { return m_step.load(); }

private:
    void applyBpm(double beats);
    void takeColours(const QVector<QRgb>* list);
    void resetCycleLocked();
    void retranslate();

    // The fade cycle; touched by the render task and by AnimateReset.
    std::mutex m_cycleMutex;
    int m_index = 0;
    int m_delta[3] = {0, 0, 0};
    double m_progress = 0.0;
    unsigned m_from = 0;
    unsigned m_to = 0;
    unsigned m_current = 0;

    // The colour list as the render sees it: an own immutable copy, replaced
    // whole under the settings lock whenever the colour table changes; a
    // frame holds a reference to the one it started with.
    QSharedPointer<const QVector<unsigned int>> m_colours;
    QSharedPointer<const QVector<unsigned int>> colourList() const;
    std::atomic<double> m_step{0.005};
    std::atomic<double> m_bpm{600.0};

    ColorList* m_table = nullptr;
    CSliderSpinbox* m_bpmControl = nullptr;
    QPushButton* m_tableButton = nullptr;
};
