#pragma once

// Placement parameters of one block of fixtures, as the placement window
// fills them from its spin boxes.
struct LibraryData
{
    int StartX = 1; // 1-based first cell
    int StartY = 1;
    int StartZ = 1;
    int QuantityX = 1; // fixtures per axis
    int QuantityY = 1;
    int QuantityZ = 1;
    int StartUniverse = 1;
    int StartChannel = 1;
    int IntervalX = 0; // empty cells between fixtures
    int IntervalY = 0;
    int IntervalZ = 0;
};
