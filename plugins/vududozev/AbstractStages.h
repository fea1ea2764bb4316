#pragma once

// The stages of the Abstract category, in alphabetical order.

#include "StageWidget.h"

class ConcentricStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ConcentricStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MandalaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MandalaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PinwheelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PinwheelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarBloomStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarBloomStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarRibbonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarRibbonStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarRingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarRingsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
