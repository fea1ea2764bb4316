#pragma once

// Stacks and an effects panel of the tests' own, so the queue's rules are
// checked without rendering.

#include "EffectQueueModel.h"
#include "QueueStack.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace queue_test {

// Writes its layers like a layer stack does (Num, Link, one RItem each) and
// reads them back with the same contract: the RItem run after the start
// tag, stopping on the first token that is not a layer. A layer whose text
// is "unreadable" makes the read fail.
class FakeStack : public IQueueStack
{
public:
    explicit FakeStack(int* alive = nullptr)
        : m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~FakeStack() override
    {
        if (m_alive)
            --*m_alive;
    }

    QStringList layers;
    int sizeX = 0, sizeY = 0, sizeZ = 0;
    bool stopped = false;
    int stackPlayTime = 5;

    int layerCount() const override { return layers.size(); }
    void writeLayers(QXmlStreamWriter* w) override
    {
        if (layers.isEmpty())
            return;
        w->writeAttribute(QStringLiteral("Num"), QString::number(layers.size()));
        QStringList links;
        for (int i = 0; i < layers.size(); ++i)
            links << QStringLiteral("0");
        w->writeAttribute(QStringLiteral("Link"), links.join(QLatin1Char(',')));
        for (const QString& layer : layers) {
            w->writeStartElement(QStringLiteral("RItem"));
            w->writeAttribute(QStringLiteral("RType"), QStringLiteral("7"));
            w->writeCharacters(layer);
            w->writeEndElement();
        }
    }
    bool readLayers(QXmlStreamReader* r) override
    {
        r->readNext();
        while (!r->atEnd() && !r->hasError()) {
            if (r->isEndElement())
                return true;
            if (r->isStartElement()) {
                if (r->name() != QLatin1String("RItem"))
                    return true;
                const QString text = r->readElementText();
                if (text == QLatin1String("unreadable"))
                    return false;
                layers << text;
            }
            r->readNext();
        }
        return false;
    }
    QPixmap cover() override
    {
        if (layers.isEmpty())
            return QPixmap();
        QPixmap picture(4, 4);
        picture.fill(Qt::red);
        return picture;
    }
    void resizeMatrix(int x, int y, int z) override
    {
        sizeX = x;
        sizeY = y;
        sizeZ = z;
    }
    void stop() override { stopped = true; }
    int playTime() const override { return stackPlayTime; }
    void setPlayTime(int seconds) override { stackPlayTime = seconds; }

private:
    int* m_alive;
};

// Like the effects panel, it knows its live stack as a queue stack only
// while a cell of the model holds it.
class FakeHost : public IQueueRenderHost
{
public:
    IQueueStack* live = nullptr;
    QList<IQueueStack*> setCalls;
    int defaultRestores = 0;
    const EffectQueueModel* model = nullptr;

    IQueueStack* liveStack() const override
    {
        return model && model->indexOfStack(live) < 0 ? nullptr : live;
    }
    void setLiveStack(IQueueStack* stack) override
    {
        live = stack;
        setCalls << stack;
    }
    void requestStackSwitch(IQueueStack* stack) override { live = stack; }
    void restoreDefaultStack() override
    {
        live = nullptr;
        ++defaultRestores;
    }
};

// A model whose stacks are FakeStacks on a 32 × 16 × 1 pixel map.
struct QueueFixture
{
    int aliveStacks = 0;
    int matrixX = 32, matrixY = 16, matrixZ = 1;
    bool hasLayout = true;
    QStringList notices;
    FakeHost host;
    std::unique_ptr<EffectQueueModel> model;

    QueueFixture()
    {
        model.reset(new EffectQueueModel([this] { return new FakeStack(&aliveStacks); },
                                         [this](int& x, int& y, int& z) {
                                             x = matrixX;
                                             y = matrixY;
                                             z = matrixZ;
                                             return hasLayout;
                                         }));
        model->setRenderHost(&host);
        host.model = model.get();
        model->setReadNotice([this](const QString& text) { notices << text; });
    }

    FakeStack* fill(int index, const QStringList& layers, const QString& title = QStringLiteral("Flame"))
    {
        auto* stack = static_cast<FakeStack*>(model->ensureStack(index, title, QPixmap()));
        stack->layers << layers;
        return stack;
    }
    FakeStack* fakeAt(int index) const { return static_cast<FakeStack*>(model->stackAt(index)); }
};

inline QByteArray writeSection(const EffectQueueModel& model, bool indented = false)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(indented);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Effect"));
    model.writeSection(&w);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace queue_test
