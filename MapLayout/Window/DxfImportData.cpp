#include "DxfImportData.h"

DxfLampEntry* DxfImportData::lamp(int chain, int index)
{
    if (!hasLampTable() || chain < 0 || chain >= kChains || index < 0 || index >= kLampsPerChain)
        return nullptr;
    return &lampTable[chain * kLampsPerChain + index];
}

const DxfLampEntry* DxfImportData::lamp(int chain, int index) const
{
    if (!hasLampTable() || chain < 0 || chain >= kChains || index < 0 || index >= kLampsPerChain)
        return nullptr;
    return &lampTable.at(chain * kLampsPerChain + index);
}

DxfImportData& dxfImportData()
{
    static DxfImportData* data = new DxfImportData();
    return *data;
}
