#pragma once

#include "StageWidget.h"

#include <QString>

// A GPU preset: a GLSL fragment program drawn by the renderer each frame; a
// tinted gradient when the renderer gives no picture.
class ShaderStage : public StageWidget
{
    Q_OBJECT
public:
    ShaderStage(const QString& source, QObject* parent = nullptr);

    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;

    // The picture size the renderer is asked for: the rectangle in device
    // pixels, each side limited to 960 × 540 and at least 1.
    QSize targetSize(const QRectF& rect) const;

    QString source;
};

// One GPU program: its preset id and its body (without the version prefix).
struct GpuProgram
{
    const char* id;
    const char* body;
};

// The 19 programs in catalogue order.
const GpuProgram* gpuPrograms();
int gpuProgramCount();
