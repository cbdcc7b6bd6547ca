// The filter API: the printer operations on the one device object g_Dev
// (see PrinterCalls.h for the forms that take a device).
#pragma once

#include <cstdint>
#include <span>

#include "card/CKXDevice.h"
#include "card/PrinterCalls.h"

// Defined once in MX4100.cpp; every file that includes this header reaches that one object through
// this declaration.
extern CKXDevice g_Dev;

int SetVersion(int version);
int SetPOption(PrintOption record);
int ClearErrorStatus();
int BuzzerControl(int a, int b, int c);
int GetPrinterVersion(std::span<std::uint8_t> out);
int CardInsert();
int CardEject();
int CardReject();
int RibbonSync();
int CleaningPrinter();
int SelfPrinting();
int OneCmdPrintingEx(int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width, int height);
int OneCmdPrinting(int nType, std::span<const std::uint8_t> data, int size);
// Span outputs are written by the device overload into the caller's buffer; the buffer is as long
// as the caller makes it, and no length is fixed or checked here.
int CheckFeederSensor(std::span<std::uint8_t> out);
int CheckPrinterStatus();
int RibbonSensorValue(std::span<std::uint8_t> out);
int GetOptionInformationValue(std::span<std::uint8_t> out);
int GetPrinterParameterValue(int index, int& value);
int GetPrintCount(int& count);
int CheckRibbonSensor(std::span<std::uint8_t> out);
int CheckRibbonCount(int& count);
int ClearImageBuffer(int a, int b);
int CancelPrintJob(int job);
int PrintJobStatus(std::span<std::uint8_t> out);
int MS_SetEncoderCoercivity(int coercivity);
int MS_SetTrackBuffer(int track, std::span<const std::uint8_t> data, int length);
int MS_WriteTrackData(int track, std::span<std::uint8_t> out);
int MS_ReadTrackData(int track, std::span<std::uint8_t> out, int& outLength);
int MS_EraseTrackData(int track, std::span<std::uint8_t> out);
