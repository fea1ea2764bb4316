#pragma once

#include "lumenkit_global.h"

#include <QString>
#include <QVector3D>

namespace lumensdk {

// The common settings of one effect layer as a render task sees them: a copy
// taken once per frame under the effect's settings mutex, so a frame never
// reads a string or a triple while the GUI thread assigns it. Field names
// follow the effect's members of the same name; triples are x, y, z.
struct LUMENKIT_EXPORT CommonFxSettings
{
    int CommonBlur = 0;
    int CommonBrightnessMap = 0;
    int CommonColorCorrection = 0;
    QString CommonColorSwap;
    QString CommonColorMask;
    int CommonKaleidoscope = 0;
    int CommonQuantize = 0;
    int CommonStyle = 0;
    int CommonMirror = 0;
    int CommonExchange = 0;

    QVector3D mapPosition;          // the transform copy of the map position
    double MapSize[3] = {100.0, 100.0, 100.0};
    double MapRotation[3] = {0.0, 0.0, 0.0};
    int MapTileCount = 1;
    double MapTilePos[3] = {0.0, 0.0, 0.0};
    double MapTileSize[3] = {100.0, 100.0, 100.0};
    double MapTileOffset[3] = {0.0, 0.0, 0.0};
    int MapTileMode = 0;
    int MapMirrorMode = 0;
    int MapUnitMode = 0;
    int MapRotationMode[3] = {0, 0, 0};
    int MapRotationAA = 0;
};

} // namespace lumensdk
