#pragma once

#include "IEffect.h"

#include <QObject>

#include <atomic>

class CSliderSpinbox;
class QLabel;

// Paints every lamp cell of its layer with one colour.
class CSingleColor : public IRender, public QObject
{
public:
    CSingleColor();
    ~CSingleColor() override;

    bool RenderFrame() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void designerUi() override;
    double cSpeed() override;

    int red() const { return m_red.load(std::memory_order_relaxed); }
    int green() const { return m_green.load(std::memory_order_relaxed); }
    int blue() const { return m_blue.load(std::memory_order_relaxed); }
    // The channel controls (null before the panel exists).
    CSliderSpinbox* channelControl(int channel) const;

private:
    void restyle();

    std::atomic<int> m_red{64};
    std::atomic<int> m_green{128};
    std::atomic<int> m_blue{255};
    CSliderSpinbox* m_controls[3] = {nullptr, nullptr, nullptr};
    QLabel* m_channelLabels[3] = {nullptr, nullptr, nullptr};
    QLabel* m_preview = nullptr;
};
