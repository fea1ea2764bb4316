#pragma once

#include <QString>
#include <QVector>
#include <QVector3D>

// A layout description: a shape with its size, origin and spacing (or a list
// of points), the start address, the colour type and an optional matrix
// size. The layout places it with MapLayout::applyLayoutSpec; the parser of
// free text and JSON and the dialog that asks for it come with the AI layout
// feature.

enum AiLayoutRgbType : int {
    AiLayoutR = 0,
    AiLayoutRG = 1,
    AiLayoutRGB = 2,
    AiLayoutRGBW = 3,
};

enum AiLayoutShapeType : int {
    AiShapeRectangle = 0,
    AiShapeCube,
    AiShapeLine,
    AiShapeCircle,
    AiShapeRing,
    AiShapeStar,
    AiShapeHeart,
    AiShapeSpiral,
    AiShapePoints,
    AiShapeCount
};

struct AiLayoutSize
{
    int x = 0;
    int y = 0;
    int z = 0;
};

struct AiLayoutSpec
{
    int version = 1;
    QString title;
    QString description;
    bool replaceExisting = false;
    bool matrixSizeGiven = false;
    AiLayoutSize matrixSize;
    int universeStart = 1;
    int channelStart = 1;
    int rgbType = AiLayoutRGB;
    QVector3D origin = QVector3D(1, 1, 1);
    bool originGiven = false;
    int shapeType = AiShapeRectangle;
    int sizeX = 10;
    int sizeY = 10;
    // Further shape fields, read by the point generator only.
    int sizeZ = 1;      // cube layers
    int count = 10;     // points of line, circle, ring, star, heart, spiral
    double spacing = 1; // cells between neighbouring points
    double radius = 5;  // circle, ring (outer), star (outer), heart, spiral
    double innerRadius = 3; // ring, star
    QVector<QVector3D> points; // the given points (points shape)

    // The description's limits; false with the reason.
    bool validate(QString* error) const;
    // The cells of the shape as points (x, y, z in cells, 1-based for a
    // shape at the origin (1, 1, 1)), each cell once; false with the reason.
    bool generateLampPoints(QVector<QVector3D>* points, QString* error) const;
};
