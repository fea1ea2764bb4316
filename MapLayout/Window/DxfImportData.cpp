#include "DxfImportData.h"

DxfLamp* DxfImportData::lamp(int chain, int index)
{
    if (!hasLampArray() || chain < 0 || chain >= kChains || index < 0 || index >= kLampsPerChain)
        return nullptr;
    return &lamps[chain * kLampsPerChain + index];
}

const DxfLamp* DxfImportData::lamp(int chain, int index) const
{
    if (!hasLampArray() || chain < 0 || chain >= kChains || index < 0 || index >= kLampsPerChain)
        return nullptr;
    return &lamps.at(chain * kLampsPerChain + index);
}

DxfImportData& dxfImportData()
{
    static DxfImportData* data = new DxfImportData();
    return *data;
}
