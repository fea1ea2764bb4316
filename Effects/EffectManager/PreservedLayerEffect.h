#pragma once

// A layer read from a project whose effect type no installed plug-in can
// create (or whose type is missing). It keeps the layer's RItem element as
// read and writes it back unchanged, so saving the project never loses the
// layer; meanwhile it draws nothing (fully transparent, blend mode Normal).

#include "IEffect.h"
#include "XmlFragment.h"

#include <QPointer>

class QLabel;

class PreservedLayerEffect : public IEffect
{
public:
    // type: the RType or VRType the element names (0 when it names none).
    PreservedLayerEffect(int type, const XmlFragment& element);
    ~PreservedLayerEffect() override;

    bool RenderFrame() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* cloneNewObj() override;
    // The element was read when the layer was made; nothing to read.
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    // Writes the kept element; returns null (nothing to report).
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    void freeMyObject() override;
    QWidget* TabWidgetUI() override;
    void applyCommonPostProcess() override;

    int storedType() const { return m_type; }
    const XmlFragment& element() const { return m_element; }

private:
    int m_type;
    XmlFragment m_element;
    int m_playTime = 0;
    QPointer<QLabel> m_page;
};
