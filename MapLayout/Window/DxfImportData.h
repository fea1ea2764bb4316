#pragma once

#include <QMap>
#include <QString>
#include <QVector>

// The result of a DXF import as the layout places it: lamps ordered into
// chains, one chain per controller port.
//
// The DXF window fills it (lamp array and chain map) before it asks the
// layout to draw the chains (MapLayout::DrawDxfLayout).

// One lamp of a chain (20 bytes).
struct DxfLamp
{
    int x = 0;        // matrix column, 0-based
    int y = 0;        // matrix row, 0-based
    int z = 1;
    int universe = 0; // start universe of the chain (its port), set in a chain's entries
    int reserved = 0;
};

struct DxfImportData
{
    static constexpr int kChains = 1025;
    static constexpr int kLampsPerChain = 680;

    QString fileName;
    QString layerName;
    // kChains x kLampsPerChain entries, row by row; empty until the DXF
    // window allocates it.
    QVector<DxfLamp> lamps;
    // Chain index -> lamp index -> lamp. Its sizes give the number of chains
    // and the number of lamps of each chain.
    QMap<int, QMap<int, DxfLamp>> chains;

    void allocateLamps() { lamps.fill(DxfLamp(), kChains * kLampsPerChain); }
    bool hasLampArray() const { return lamps.size() == kChains * kLampsPerChain; }
    // Entry [chain][lamp] of the array; null outside it or without it.
    DxfLamp* lamp(int chain, int index);
    const DxfLamp* lamp(int chain, int index) const;
};

// The process-wide import result, created on first use, never freed.
DxfImportData& dxfImportData();
