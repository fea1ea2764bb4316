#pragma once

#include <QColor>
#include <QMap>
#include <QString>

// Group records of the layout (data only; the group operations live with the
// layout, the ".gctl.json" codec in GroupControl.h).

// Bounds of group control values.
constexpr int kMinPresetSlot = 1;
constexpr int kMaxPresetSlot = 255;
constexpr int kMaxGroupLevel = 255;
constexpr int kMaxTransitionMs = 600000;

inline int clampPresetSlot(int slot)
{
    return slot < kMinPresetSlot ? kMinPresetSlot : (slot > kMaxPresetSlot ? kMaxPresetSlot : slot);
}
inline int clampLevel(int level)
{
    return level < 0 ? 0 : (level > kMaxGroupLevel ? kMaxGroupLevel : level);
}

// "Group #%1" with the id written with at least two digits (Group #07,
// Group #123).
QString defaultGroupName(int id);

// The colour a new group gets.
inline QColor defaultGroupColor()
{
    return QColor(0xB7, 0xE6, 0x1D);
}

// One defined group.
struct FixtureGroup
{
    int id = 0;
    QString name;
    QColor color = defaultGroupColor();
    int defaultLevel = 255;
    int minLevel = 0;
    int maxLevel = 255;
};

// One preset: the levels recalled together from a slot.
struct GroupControlPreset
{
    int slot = 1; // 1..255
    QString name;
    int transitionMs = 0;  // fade time of a recall, 0 or more
    QMap<int, int> levels; // group id -> level 0..255
};

// The whole group-control state as one value: the in-memory form of a
// ".gctl.json" file and of the layout section's GroupControl element.
struct GroupControlDocument
{
    int version = 1;
    int selectedSlot = 1;
    QMap<int, int> liveLevels;             // group id -> live level
    QMap<int, GroupControlPreset> presets; // by slot
};

// One fader of the group control panel.
struct GroupControlGroup
{
    int groupId = 0;
    QString name;
    int level = 0; // the clamped live level
    int fixtureCount = 0;
};
