#pragma once

// Memory of the layer engine: layer frame buffers, the fixture grid and the
// walk over the pixel map's DMX patch table that fills both.
//
// Layer buffer: Z planes of Y rows of 2·X ints; words 0..X-1 of a row are the
// cells' colours (0xAARRGGBB), words X..2X-1 their fixture marks (1 where a
// fixture sits). One contiguous block with row and plane pointers into it.
//
// Fixture grid: Z planes of Y rows of X pointers, each null or the patch slot
// (ten ints) of the fixture in that cell.

#include <functional>

class MapLayout;

namespace frame_buffers {

// A zeroed layer buffer; null for a size below 1 on any axis.
int*** allocateLayerBuffer(int x, int y, int z);
void freeLayerBuffer(int*** buffer);
// Zeroes every word (colours and marks).
void clearLayerBuffer(int*** buffer, int x, int y, int z);

// A grid of null pointers; null for a size below 1 on any axis.
int**** allocateGrid(int x, int y, int z);
void freeGrid(int**** grid);
void clearGrid(int**** grid, int x, int y, int z);

// Calls visit(slot) for each patched fixture of universe rows 1..rows-1 of
// the layout's patch table, in row order and channel order within a row,
// holding the table's read lock. Each row is walked no further than its
// fixture count and its patched list allow. Nothing without a layout or table.
void forEachPatchedSlot(MapLayout* layout, int*** table, int rows, const std::function<void(int* slot)>& visit);

// Sets the fixture mark of every patched fixture whose 1-based cell lies in
// the matrix; fixtures outside it get none.
void markOccupancy(int*** buffer, int x, int y, int z, MapLayout* layout, int*** table, int rows);

// Points every cell of the grid that holds a patched fixture at its slot; a
// later fixture in the same cell replaces an earlier one.
void fillGrid(int**** grid, int x, int y, int z, MapLayout* layout, int*** table, int rows);

} // namespace frame_buffers
