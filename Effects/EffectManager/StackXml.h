#pragma once

#include "RItemXml.h"

#include <QLatin1String>
#include <QStringRef>

// Names of a layer stack's part of the MRender element. The element itself
// (and its other attributes and children) belongs to the stack's owner.
namespace StackXml {

constexpr QLatin1String Element("MRender");
constexpr QLatin1String Num("Num");   // layer count
constexpr QLatin1String Link("Link"); // "0"/"1" per layer from the bottom, joined with ","
constexpr QLatin1String LinkSeparator(",");
constexpr QLatin1String Linked("1");
constexpr QLatin1String NotLinked("0");

// One layer; written and read by its effect.
constexpr QLatin1String Layer = RItemXml::Element;

// Elements that owners write after a run of layers: a queue cell's own
// settings, and the next music item or track (whose layers are siblings of
// the item). A run ends at one of them; any other element amid the layers
// is one the reader does not know, passed over alone.
inline bool endsLayerRun(const QStringRef& name)
{
    return name == QLatin1String("TabProp") || name == QLatin1String("MEffect")
           || name == QLatin1String("Music_Render") || name == QLatin1String("Music_Effect");
}

} // namespace StackXml
