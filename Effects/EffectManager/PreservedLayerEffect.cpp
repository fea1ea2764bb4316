#include "PreservedLayerEffect.h"

#include "MapRenderSupport.h"

#include <QLabel>

using map_render_detail::uiText;

PreservedLayerEffect::PreservedLayerEffect(int type, const XmlFragment& element)
    : m_type(type)
    , m_element(element)
{
    setRType(type);
}

PreservedLayerEffect::~PreservedLayerEffect()
{
    if (m_page && !effectsAppClosing()) {
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
}

bool PreservedLayerEffect::RenderFrame()
{
    return false;
}

void PreservedLayerEffect::StopPause(int)
{
}

void PreservedLayerEffect::StartContinue(int)
{
}

bool PreservedLayerEffect::isActive()
{
    return false;
}

IEffect* PreservedLayerEffect::cloneNewObj()
{
    return new PreservedLayerEffect(m_type, m_element);
}

IEffect* PreservedLayerEffect::ReadSettingIn(QXmlStreamReader*)
{
    return this;
}

QString* PreservedLayerEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return new QString(QStringLiteral("PreservedLayerEffect::WriteSettingOut(): xml_w is nullptr"));
    m_element.write(writer);
    return nullptr;
}

QPixmap PreservedLayerEffect::coverPixmap()
{
    QPixmap cover(100, 67);
    cover.fill(Qt::gray);
    return cover;
}

QString PreservedLayerEffect::effectTitle()
{
    return uiText("缺少插件（类型 %1）", "Missing plug-in (type %1)").arg(m_type);
}

void PreservedLayerEffect::SetRPlayTime(int time)
{
    m_playTime = time;
}

int PreservedLayerEffect::RPlayTime()
{
    return m_playTime;
}

void PreservedLayerEffect::freeMyObject()
{
}

QWidget* PreservedLayerEffect::TabWidgetUI()
{
    if (!m_page) {
        m_page = new QLabel(uiText("没有已安装的插件能播放效果类型 %1。此图层保持原样，并随工程一起保存。",
                                   "No installed plug-in plays effect type %1. The layer is kept as it "
                                   "is and saved with the project.")
                                .arg(m_type));
        m_page->setWordWrap(true);
        m_page->setAlignment(Qt::AlignCenter);
    }
    return m_page;
}

void PreservedLayerEffect::applyCommonPostProcess()
{
}
