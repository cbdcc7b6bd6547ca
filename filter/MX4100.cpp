/*
 * Each function here forwards one printer operation to the overload of the same name in
 * PrinterCalls.h, adds g_Dev as the device and returns that overload's result unchanged. They all
 * act on one object, so any state a call leaves in g_Dev is what the next call sees, including
 * calls made through the device forms on g_Dev.
 */
#include "filter/MX4100.h"

// This is the only definition of the device. It is built during static initialisation, so a global
// constructor in another file must not call these wrappers: its order against this one is
// unspecified.
CKXDevice g_Dev;

int SetVersion(int version) { return SetVersion(g_Dev, version); }
int SetPOption(PrintOption record) { return SetPOption(g_Dev, record); }
int ClearErrorStatus() { return ClearErrorStatus(g_Dev); }
int BuzzerControl(int a, int b, int c) { return BuzzerControl(g_Dev, a, b, c); }
int GetPrinterVersion(std::span<std::uint8_t> out) { return GetPrinterVersion(g_Dev, out); }
int CardInsert() { return CardInsert(g_Dev); }
int CardEject() { return CardEject(g_Dev); }
int CardReject() { return CardReject(g_Dev); }
int RibbonSync() { return RibbonSync(g_Dev); }
int CleaningPrinter() { return CleaningPrinter(g_Dev); }
int SelfPrinting() { return SelfPrinting(g_Dev); }
// data, size, width and height reach the device overload exactly as given; nothing here compares
// size with data.size().
int OneCmdPrintingEx(int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width, int height) { return OneCmdPrintingEx(g_Dev, nType, nColorType, data, size, width, height); }
int OneCmdPrinting(int nType, std::span<const std::uint8_t> data, int size) { return OneCmdPrinting(g_Dev, nType, data, size); }
int CheckFeederSensor(std::span<std::uint8_t> out) { return CheckFeederSensor(g_Dev, out); }
int CheckPrinterStatus() { return CheckPrinterStatus(g_Dev); }
int RibbonSensorValue(std::span<std::uint8_t> out) { return RibbonSensorValue(g_Dev, out); }
int GetOptionInformationValue(std::span<std::uint8_t> out) { return GetOptionInformationValue(g_Dev, out); }
// value is a reference, so the device overload writes straight into the caller's variable; the
// same holds for the other int& outputs.
int GetPrinterParameterValue(int index, int& value) { return GetPrinterParameterValue(g_Dev, index, value); }
int GetPrintCount(int& count) { return GetPrintCount(g_Dev, count); }
int CheckRibbonSensor(std::span<std::uint8_t> out) { return CheckRibbonSensor(g_Dev, out); }
int CheckRibbonCount(int& count) { return CheckRibbonCount(g_Dev, count); }
int ClearImageBuffer(int a, int b) { return ClearImageBuffer(g_Dev, a, b); }
int CancelPrintJob(int job) { return CancelPrintJob(g_Dev, job); }
int PrintJobStatus(std::span<std::uint8_t> out) { return PrintJobStatus(g_Dev, out); }
int MS_SetEncoderCoercivity(int coercivity) { return MS_SetEncoderCoercivity(g_Dev, coercivity); }
int MS_SetTrackBuffer(int track, std::span<const std::uint8_t> data, int length) { return MS_SetTrackBuffer(g_Dev, track, data, length); }
int MS_WriteTrackData(int track, std::span<std::uint8_t> out) { return MS_WriteTrackData(g_Dev, track, out); }
int MS_ReadTrackData(int track, std::span<std::uint8_t> out, int& outLength) { return MS_ReadTrackData(g_Dev, track, out, outLength); }
int MS_EraseTrackData(int track, std::span<std::uint8_t> out) { return MS_EraseTrackData(g_Dev, track, out); }
