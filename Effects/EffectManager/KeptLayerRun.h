#pragma once

// A layer stack's file form kept as data rather than built: the run of RItem
// elements a reader met and the owner's link flags. Building a layer makes
// its effect and the effect's settings widgets on the window thread, so a
// document of thousands of stacks (the music timeline) keeps them this way
// and builds each one when it is first needed; a stack never built is
// written back as it was read.

#include <QByteArray>
#include <QStringList>
#include <QVector>

class MapRender;
class QXmlStreamReader;
class QXmlStreamWriter;

class KeptLayerRun
{
public:
    // Takes the run of RItem elements from the reader's current token, as
    // MapRender::ReadLayerRun reads it, and stops on the same token. Keeps
    // the layers a stack would try (the first MapRender::maxLayer) and tells
    // the user what a build would tell without building: the layers past
    // those, and those whose effect type no installed plug-in plays (kept
    // all the same). False when the XML breaks off inside the run; the
    // layers taken before stay.
    // Also told at once: a layer past XmlFragment's bounds (refused), a
    // palette past lumensdk::kMaxPaletteColours, a playlist past
    // lumensdk::kMaxPlaylistFiles, and a picture or 3-D model
    // file a layer names that is not there, so a show's problems are said
    // when it opens and not at each item's first start. A build later does
    // not say them again.
    bool read(QXmlStreamReader* reader, const QStringList& links);
    // The layers as the built stack writes them (a stack changed since its
    // build, to be released). Nothing is lost: a layer that writes more
    // than a read takes is kept as written, and only that is told.
    bool readStack(MapRender* stack);
    // One layer of a built stack appended as readStack keeps it, with its
    // link flag: a stack taken in steps, a layer at a time. What readStack
    // would tell of it waits for takeLayersOf. False when the layer is not
    // taken.
    bool appendStackLayer(MapRender* stack, int layer);
    // The layers and links of written (a stack taken in steps) in place of
    // these, and what its layers have to tell told now; what the read told
    // stays told.
    void takeLayersOf(const KeptLayerRun& written);
    // A digest of the layers and their links: equal for equal runs.
    QByteArray digest() const;

    // What MapRender::WriteOutProp writes for a built stack: Num and Link on
    // the owner's open tag, then each kept RItem unchanged. Nothing without
    // layers.
    void write(QXmlStreamWriter* writer) const;

    // Reads the kept layers into stack (an empty one). Only what read() could
    // not tell is told now (a layer the stack refuses).
    bool buildInto(MapRender* stack) const;
    // One kept layer (index layer) read into stack, on top of what is there:
    // a build in steps, each short enough not to hold the window thread
    // for long. linkBelow: the kept layer below was built just before, so
    // its link flag applies. Whether the layer was added.
    bool buildLayerInto(MapRender* stack, int layer, bool linkBelow) const;

    int layerCount() const { return m_layers.size(); }
    void clear();

private:
    bool readRun(QXmlStreamReader* reader, const QStringList& links, bool tell);
    // Reads the run text into stack, not telling again what read() told.
    bool buildRunInto(MapRender* stack, const QByteArray& run, const QStringList& links) const;

    QVector<QByteArray> m_layers; // each RItem as a small document, UTF-8
    QStringList m_links;          // "1" linked, "0" not, by kept layer
    QStringList m_told;           // lines told at read, not told again by a build
    QStringList m_toldPaths;      // files found missing at read
    QStringList m_unsaid;         // notices of layers taken from a stack, told when kept

    void tellUnsaid();
};
