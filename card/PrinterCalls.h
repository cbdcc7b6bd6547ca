// The printer operations of the device API on one device object, each
// framed by a start and an end line in the log. A program that drives
// several printers keeps one link object per printer and calls these.
#pragma once

#include <cstdint>
#include <span>

#include "card/CKXDevice.h"

int SetVersion(CKXDevice& dev, int version);
int SetPOption(CKXDevice& dev, PrintOption record);
int ClearErrorStatus(CKXDevice& dev);
int BuzzerControl(CKXDevice& dev, int a, int b, int c);
int GetPrinterVersion(CKXDevice& dev, std::span<std::uint8_t> out);
int CardInsert(CKXDevice& dev);
int CardEject(CKXDevice& dev);
int CardReject(CKXDevice& dev);
int RibbonSync(CKXDevice& dev);
int CleaningPrinter(CKXDevice& dev);
int SelfPrinting(CKXDevice& dev);
int OneCmdPrintingEx(CKXDevice& dev, int nType, int nColorType, std::span<const std::uint8_t> data, int size, int width, int height);
int OneCmdPrinting(CKXDevice& dev, int nType, std::span<const std::uint8_t> data, int size);
int CheckFeederSensor(CKXDevice& dev, std::span<std::uint8_t> out);
int CheckPrinterStatus(CKXDevice& dev);
int RibbonSensorValue(CKXDevice& dev, std::span<std::uint8_t> out);
int GetOptionInformationValue(CKXDevice& dev, std::span<std::uint8_t> out);
int GetPrinterParameterValue(CKXDevice& dev, int index, int& value);
int GetPrintCount(CKXDevice& dev, int& count);
int CheckRibbonSensor(CKXDevice& dev, std::span<std::uint8_t> out);
int CheckRibbonCount(CKXDevice& dev, int& count);
int ClearImageBuffer(CKXDevice& dev, int a, int b);
int CancelPrintJob(CKXDevice& dev, int job);
int PrintJobStatus(CKXDevice& dev, std::span<std::uint8_t> out);
int MS_SetEncoderCoercivity(CKXDevice& dev, int coercivity);
int MS_SetTrackBuffer(CKXDevice& dev, int track, std::span<const std::uint8_t> data, int length);
int MS_WriteTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out);
int MS_ReadTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out, int& outLength);
int MS_EraseTrackData(CKXDevice& dev, int track, std::span<std::uint8_t> out);
