#pragma once

// What the layer inspector's menus offer and what choosing an item does to
// the layer, without the window: the seventeen blend modes, the Common FX
// groups and the Map FX choices (axis order, channel order, channel mask).
//
// Every apply function writes the layer's member under its settings lock,
// then resets the layer's animation; a null layer is ignored. GUI thread.

#include <QString>
#include <QStringList>
#include <QVector>

class IEffect;

namespace inspector_actions {

// ---------------------------------------------------------------------------
// Blend modes (LayerBlendMode 0..16)

constexpr int kBlendModeCount = 17;
// The mode's name ("Normal" .. "Negative Mask"); empty outside 0..16.
QString blendModeName(int mode);
void applyBlendMode(IEffect* layer, int mode);

// ---------------------------------------------------------------------------
// Common FX

enum class CommonFx { Blur, ColorCorrection, Quantize, Style, Mirror, Exchange, Kaleidoscope };

struct CommonFxItem
{
    int value;
    QString text;
};

struct CommonFxGroup
{
    CommonFx member;
    QString titleChinese;
    QString titleEnglish;
    // Every choice but "None" (value 0), in menu order.
    QVector<CommonFxItem> items;
};

// The groups in menu order.
const QVector<CommonFxGroup>& commonFxGroups();
// The text of "None" (value 0) in every group.
QString noneText();
int commonFxValue(IEffect* layer, CommonFx member);
void applyCommonFx(IEffect* layer, CommonFx member, int value);
// Every common effect back to none (IEffect::resetCommonFx), then the reset
// of the animation.
void clearCommonFx(IEffect* layer);

// ---------------------------------------------------------------------------
// Map FX

// Axis orders stored as CommonBrightnessMap 1..6: "XYZ", "XZY", "YXZ",
// "YZX", "ZXY", "ZYX"; index 0 of the list is value 1.
QStringList axisOrders();
// Channel-order texts stored as CommonColorSwap.
QStringList channelOrders();
// Channel-mask texts stored as CommonColorMask.
QStringList channelMasks();
// 0 switches the axis order off.
void applyBrightnessMap(IEffect* layer, int order);
// An empty text switches the swap or mask off.
void applyColorSwap(IEffect* layer, const QString& order);
void applyColorMask(IEffect* layer, const QString& mask);

} // namespace inspector_actions
