// The hardware texts behind the machine identifiers: processor, network
// adapter address, system disk. Two families: the mid probes and the mid2
// probes, with their own sources, filters and formats. A probe never fails
// and never writes; finding nothing, it answers an empty text.
#pragma once

#include <string>

#include "machineid/device_answers.h"

// "vendor,signature,brand" (signature in lowercase hex); mid2's.
std::string ComputeCpuIdText(IDeviceAnswers& answers);
// "vendor:feature bits" ("%s:%08x"); mid's.
std::string ComputeCpuIdTextShort(IDeviceAnswers& answers);
// The same, computed once per process from the system, each under its lock.
std::string CpuIdText();
std::string CpuIdTextShort();

// Six address bytes as twelve uppercase hex digits.
std::string AddressText(const std::string& bytes);

// mid2: the smallest address of a wired physical card, else of a wireless
// one (NetworkCards with medium filters, then the PCI adapter list).
std::string ProbeAdapterAddress2(IDeviceAnswers& answers);
// mid2: serial and model of the first fixed, non-external disk (drives 0 to
// 15), else its descriptor's serial, vendor and product.
std::string ProbeDiskIdentity2(IDeviceAnswers& answers);
// A descriptor serial: exactly 40 hex digits decode to 20 bytes; 4 to 40
// characters are taken as they are; anything else gives nothing. With
// exchange, leading spaces move to the end and character pairs swap.
std::string DecodeDescriptorSerial(const std::string& serial, bool exchangePairs);

// mid: the smallest permanent address of the NetworkCards, else NetBIOS.
std::string ProbeAdapterAddress(IDeviceAnswers& answers);
// mid: the first disk serial of four methods (trailing spaces kept).
std::string ProbeDiskSerial(IDeviceAnswers& answers);

// Identify data: words 10 to 19 (serial) and 27 to 46 (model), characters of
// each word exchanged.
std::string IdentifySerial(const std::string& identify);
std::string IdentifyModel(const std::string& identify);
std::string TrimSpaces(const std::string& text);
