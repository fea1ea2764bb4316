// The SCADA rows of the painter catalogue.
#include "PainterCatalogue.h"
#include "ScadaStages.h"

void appendScadaPresets(PresetTable& registry)
{
    registry.append(presetRow<RadarStage>("radar", "雷达", "Radar", "扫描光束转过刻度盘，目标依次亮起"));
    registry.append(presetRow<GlobeStage>("globe", "数据球", "Data Globe", "经纬光点组成球体，数据弧线在表面流动"));
    registry.append(presetRow<CompassStage>("compass", "罗盘", "Compass", "旋转的罗盘刻度盘与摆动的指针"));
    registry.append(presetRow<GaugeStage>("gauge", "环形仪表", "Gauge", "三层同心仪表弧与跳动指针"));
    registry.append(presetRow<DataColumnsStage>("datacolumns", "数据柱", "Data Columns", "立体柱状图随数据起伏"));
    registry.append(presetRow<SonarStage>("sonar", "声呐", "Sonar", "声呐脉冲扩散，目标被依次点亮"));
    registry.append(presetRow<MagneticFieldStage>("magnetic", "磁场", "Magnetic Field", "偶极磁场线与沿场线流动的粒子"));
    registry.append(presetRow<DigitFlipStage>("digitflip", "数字翻牌", "Digit Flip", "翻牌式数字，像仪表读数在跳"));
    registry.append(presetRow<HudStage>("hud", "扫描线 HUD", "Scan HUD", "细网格 + 扫描线，监控大屏底纹"));
    registry.append(presetRow<DotGridStage>("dotgrid", "点阵呼吸", "Dot Grid", "点阵随环形波纹明暗起伏"));
    registry.append(presetRow<ProgressRingsStage>("progressrings", "环形进度", "Progress Rings", "三层进度弧 + 刻度盘"));
    registry.append(presetRow<BorderLightStage>("borderlight", "流光边框", "Border Light", "边框上奔跑的光点，适合做面板描边"));
    registry.append(presetRow<RulerStage>("ruler", "滚动刻度", "Ruler", "缓慢滚动的刻度尺与读数窗"));
    registry.append(presetRow<TankStage>("tank", "液位罐", "Tank Level", "液位起伏 + 气泡的储罐"));
    registry.append(presetRow<ValveStage>("valve", "阀门", "Valve", "旋转手轮 + 穿阀而过的流体"));
    registry.append(presetRow<PipeFlowStage>("pipeflow", "管道流动", "Pipe Flow", "管道里流动的虚线/光点"));
    registry.append(presetRow<AlarmStage>("alarm", "报警灯", "Alarm Beacon", "旋转光束 + 报警条"));
    registry.append(presetRow<OdometerStage>("odometer", "数值滚动", "Odometer", "机械滚轮式读数"));
    registry.append(presetRow<LampsStage>("lamps", "状态灯", "Status Lamps", "一排按节奏闪烁的指示灯"));
    registry.append(presetRow<TrendStage>("trend", "趋势曲线", "Trend Chart", "滚动的趋势曲线 + 面积填充"));
    registry.append(presetRow<ThermometerStage>("thermometer", "温度计", "Thermometer", "水银柱起伏的温度计"));
    registry.append(presetRow<MotorStage>("motor", "电机", "Motor", "旋转叶片的电机"));
    registry.append(presetRow<ConveyorStage>("conveyor", "传送带", "Conveyor", "皮带与滚轮上移动的箱子"));
    registry.append(presetRow<FlowMeterStage>("flowmeter", "流量计", "Flow Meter", "指针表盘 + 数字读数"));
    registry.append(presetRow<ClockStage>("clock", "时钟", "Clock", "跟随系统时间的指针钟"));
    registry.append(presetRow<SweepBarStage>("sweepbar", "扫描光带", "Sweep Bar", "来回扫描的进度光带"));
    registry.append(presetRow<SiloStage>("silo", "料仓", "Silo", "料仓与下料流"));
    registry.append(presetRow<PumpStage>("pump", "泵", "Pump", "旋转叶轮的离心泵"));
    registry.append(presetRow<PipeElbowStage>("pipeelbow", "管道弯头", "Pipe Elbow", "沿弯头流动的介质"));
    registry.append(presetRow<AlarmRowsStage>("alarmrows", "报警列表", "Alarm Rows", "滚动高亮的报警条目"));
}
