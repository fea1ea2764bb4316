#pragma once

// The layer stack of one queue cell, as the queue sees it. The program uses
// MapRender through MapRenderQueueStack; tests give the queue stacks of their
// own, so the queue's rules are checked without rendering anything.

#include <QPixmap>

#include <functional>

class MapRender;
class QXmlStreamReader;
class QXmlStreamWriter;

class IQueueStack
{
public:
    virtual ~IQueueStack() = default;

    virtual int layerCount() const = 0;
    // Writes the stack's attributes and layers into the cell element the
    // caller has opened.
    virtual void writeLayers(QXmlStreamWriter* writer) = 0;
    // Called with the reader on the cell's start element. Reads the stack's
    // own children and stops on the first token it does not own (another
    // child's start tag or the cell's end tag) without passing it. False when
    // the stack could not be read; the reader's error tells whether the XML
    // itself broke off.
    virtual bool readLayers(QXmlStreamReader* reader) = 0;
    // A picture for the cell (the bottom layer's cover); null without layers.
    virtual QPixmap cover() = 0;
    virtual void resizeMatrix(int x, int y, int z) = 0;
    // Stops the stack for good: every layer removed, buffers freed.
    virtual void stop() = 0;
    // The stack's own play time (seconds) that times the play highlight.
    virtual int playTime() const = 0;
    virtual void setPlayTime(int seconds) = 0;
    // The layer stack behind this one; null for stacks that are not MapRender.
    virtual MapRender* mapRender() const { return nullptr; }
};

using QueueStackFactory = std::function<IQueueStack*()>;

// A queue stack backed by a MapRender without parent, bound to the current
// pixel map and run state.
class MapRenderQueueStack : public IQueueStack
{
public:
    MapRenderQueueStack();
    ~MapRenderQueueStack() override;

    int layerCount() const override;
    void writeLayers(QXmlStreamWriter* writer) override;
    bool readLayers(QXmlStreamReader* reader) override;
    QPixmap cover() override;
    void resizeMatrix(int x, int y, int z) override;
    void stop() override;
    int playTime() const override;
    void setPlayTime(int seconds) override;
    MapRender* mapRender() const override { return m_stack; }

private:
    MapRender* m_stack = nullptr;
};

QueueStackFactory mapRenderQueueStackFactory();
