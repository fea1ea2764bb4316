#pragma once

#include <QJsonDocument>
#include <QSet>
#include <QString>
#include <QVector>
#include <QVector3D>

// A layout description: one block of fixtures to generate on the pixel map
// (a shape with its size and position, how many copies, the DMX start address
// and the colour type). Filled by the free-text parser or read from JSON;
// every consumer validates it first.

enum AiLayoutRgbType : int {
    AiLayoutR = 0,
    AiLayoutRG = 1,
    AiLayoutRGB = 2,
    AiLayoutRGBW = 3,
};

enum AiLayoutShapeType : int {
    AiShapeInvalid = 0,
    AiShapeRect = 1,
    AiShapeCube = 2,
    AiShapeLine = 3,
    AiShapeCircle = 4,
    AiShapeRing = 5,
    AiShapeStar = 6,
    AiShapeHeart = 7,
    AiShapeSpiral = 8,
    AiShapePoints = 9,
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
    bool hasMatrixSize = false;
    AiLayoutSize matrixSize;
    int universeStart = 1;
    int channelStart = 1;
    int rgbType = AiLayoutRGB;
    QVector3D origin = QVector3D(0, 0, 0);
    bool hasOrigin = false;
    int type = AiShapeInvalid;
    int sizeX = 0;
    int sizeY = 0;
    int sizeZ = 0;
    int radius = 0;
    int innerRadius = 0;
    int points = 5;
    double rotAngle = 0.0;
    bool fill = true;
    int spacing = 1;
    int count = 1;
    QVector<QVector3D> lampPoints;

    // False with the first failing rule's message.
    bool validate(QString* error) const;
    QString toJson(QJsonDocument::JsonFormat format = QJsonDocument::Indented) const;
    // Reads the text into this record (unchanged when it does not parse) and
    // validates it.
    bool fromJson(const QString& text, QString* error);
    QString shapeDisplayName() const;
    // The ordered, distinct cells of the shape placed at the origin (once or
    // as a grid of copies). False with the validation message.
    bool generateLampPoints(QVector<QVector3D>* out, QString* error) const;
};

int layoutShapeTypeFromName(const QString& name);
QString layoutShapeTypeName(int type);
int layoutRgbTypeFromName(const QString& name);

// Appends the cells of the line from (x0, y0) to (x1, y1), both ends
// included, as (x, y, 0).
void layoutLinePoints(int x0, int y0, int x1, int y1, QVector<QVector3D>& out);
// Appends the cell unless it is in the set already.
void layoutAddUniquePoint(QVector<QVector3D>& out, QSet<quint64>& seen, int x, int y, int z);
