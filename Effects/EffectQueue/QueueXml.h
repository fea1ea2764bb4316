#pragma once

#include <QLatin1String>

// Names of the effect queue's section of the project file. The layer stack of
// a cell writes its own part of the cell element (see StackXml.h).
namespace QueueXml {

constexpr QLatin1String Section("CTableItems");
constexpr QLatin1String Cell("MRender");         // one filled cell
constexpr QLatin1String Pos("Pos");              // "row,column", 0-based
constexpr QLatin1String PosSeparator(",");
constexpr QLatin1String CellProps("TabProp");    // last child of a cell
constexpr QLatin1String OnOff("OnOff");          // "1" or "0"
constexpr QLatin1String Title("Title");          // text
constexpr QLatin1String PlayTime("PTime");       // whole seconds

} // namespace QueueXml
