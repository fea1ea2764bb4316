#pragma once
// The items of the filter boxes that effect panels offer (source tile, tile
// mode, mirror, blur, brightness map, colour, style) in both languages, with
// the value each stores: one list, so every panel shows the same words.
#include <vector>

namespace commonfx {

struct Item
{
    const char* zh;
    const char* en;
    int value;
};
using Items = std::vector<Item>;

inline const Items& sourceTiles()
{
    static const Items items = {{"无", "None", 0}, {"重复", "Repeat", 1}, {"镜像", "Mirror", 2}};
    return items;
}

inline const Items& tileModes()
{
    static const Items items = {{"无", "None", 0}, {"重复", "Repeat", 1}, {"水平镜像", "Mirror H", 2},
        {"垂直镜像", "Mirror V", 3}, {"水平垂直镜像", "Mirror HV", 4}, {"对角镜像", "Mirror D", 5},
        {"水平对角镜像", "Mirror HD", 6}, {"垂直对角镜像", "Mirror VD", 7}, {"水平垂直对角镜像", "Mirror HVD", 8}};
    return items;
}

inline const Items& mirrors()
{
    static const Items items = {{"无", "None", 0}, {"水平", "H", 1}, {"垂直", "V", 2}, {"水平 + 垂直", "HV", 3},
        {"对角", "D", 4}, {"水平 + 对角", "HD", 5}, {"垂直 + 对角", "VD", 6}, {"水平 + 垂直 + 对角", "HVD", 7}};
    return items;
}

inline const Items& blurs()
{
    static const Items items = {{"无", "None", 0}, {"方框模糊", "Box", 1}, {"B 样条", "B-Spline", 2},
        {"Catmull-Rom 样条", "Catmull-Rom", 3}, {"高斯", "Gaussian", 4}, {"Mitchell 滤波", "Mitchell", 5},
        {"锐化", "Sharpen", 6}};
    return items;
}

// Axis orders read the same in both languages.
inline const Items& brightnessMaps()
{
    static const Items items = {{"无", "None", 0}, {"XYZ", "XYZ", 1}, {"XZY", "XZY", 2}, {"YXZ", "YXZ", 3},
        {"YZX", "YZX", 4}, {"ZXY", "ZXY", 5}, {"ZYX", "ZYX", 6}};
    return items;
}

inline const Items& colourCorrections()
{
    static const Items items = {{"无", "None", 0}, {"变亮", "Brighten", 1}, {"变暗", "Darken", 2}, {"灰度", "Gray", 3},
        {"反相", "Invert", 4}};
    return items;
}

inline const Items& styles()
{
    static const Items items = {{"无", "None", 0}, {"边缘", "Edge", 1}, {"边缘增强", "Edge+", 2}, {"浮雕", "Emboss", 3},
        {"浮雕增强", "Emboss+", 4}};
    return items;
}

} // namespace commonfx
