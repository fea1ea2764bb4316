#pragma once

// A full 544 × 320 layer (every cell occupied) and the picture size the
// Aurora effect renders for it, shared by the Vududo Zev benchmarks.

#include <QSize>

#include <vector>

namespace vududozev_bench {

inline constexpr int kW = 544;
inline constexpr int kH = 320;
inline constexpr QSize kPicture(918, 540);

struct FullLayer
{
    FullLayer()
        : cells(static_cast<size_t>(kW * kH * 2), 0), rows(static_cast<size_t>(kH)), planes(1)
    {
        for (int y = 0; y < kH; ++y) {
            rows[static_cast<size_t>(y)] = &cells[static_cast<size_t>(y * 2 * kW)];
            for (int x = 0; x < kW; ++x)
                rows[static_cast<size_t>(y)][kW + x] = 1;
        }
        planes[0] = rows.data();
    }
    std::vector<int> cells;
    std::vector<int*> rows;
    std::vector<int**> planes;
};

} // namespace vududozev_bench
