#pragma once

#include <QMap>
#include <QString>
#include <QVector>

// The result of a DXF import as the layout places it: lamps ordered into
// chains, one chain per controller port.
//
// The DXF window's first port-chain analysis allocates the lamp table; each
// analysis fills the table and the chain maps before the layout draws the
// chains (MapLayout::DrawDxfLayout).

// One lamp of the lamp table.
struct DxfLampEntry
{
    qint32 cellX = 0; // matrix column, 0-based
    qint32 cellY = 0; // matrix row, 0-based
    qint32 port = 0;  // port number of the chain's label
};

// One lamp as the analysis reached it.
struct DxfLampRecord
{
    double x = 0;
    double y = 0;
    int cellX = 0;
    int cellY = 0;
    double radius = 0;
    QString colour;
};

struct DxfImportData
{
    static constexpr int kChains = 1025;
    static constexpr int kLampsPerChain = 680;

    QString fileName;
    QString layerName;
    // kChains blocks of kLampsPerChain entries; empty until the first
    // analysis allocates it. Only the first entries of a block that chains counts
    // for it are meaningful.
    QVector<DxfLampEntry> lampTable;
    // Chain index -> lamp index -> lamp. Keys 0 .. n - 1 without gaps; the
    // size of a chain's map is its lamp count.
    QMap<int, QMap<int, DxfLampRecord>> chains;
    // The chain being followed.
    QMap<int, DxfLampRecord> currentChain;

    void allocateLampTable()
    {
        if (!hasLampTable())
            lampTable.resize(kChains * kLampsPerChain);
    }
    bool hasLampTable() const { return lampTable.size() == kChains * kLampsPerChain; }
    // Entry [chain][lamp] of the table; null outside it or without it.
    DxfLampEntry* lamp(int chain, int index);
    const DxfLampEntry* lamp(int chain, int index) const;
};

// The process-wide import result, created on first use, never freed.
DxfImportData& dxfImportData();
