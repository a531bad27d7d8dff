/*
 * Writes one listed device's capability report to the log. A table of format strings, converted to
 * Windows-1251 on first use and kept afterwards, supplies each line. WriteDeviceReport fills those
 * lines from the record's capability flags and counts, its EAX and ZoomFX support and its 3D
 * algorithm flags. Every line goes through LogLine with printf-style arguments, so each argument
 * must match its conversion.
 */
#include "engine/device_report.h"

#include <string>

#include "log/cp1251.h"
#include "log/diagnostic_log.h"

namespace tavrik::engine {
namespace {

using namespace tavrik::platform;
using log::LogLine;
using log::Utf8ToCp1251;

// The report's texts are kept here in UTF-8 and written in Windows-1251; the
// conversion happens once per text.
struct ReportTexts {
  // WriteDeviceReport fills each %d, %s and %.2d below in argument order, so changing a format's
  // conversions means changing the call that uses it.
  std::string title = Utf8ToCp1251("[Устройство №%d] %s");
  std::string certified = Utf8ToCp1251("Устройство протестировано и сертифицировано Microsoft");
  std::string emulated = Utf8ToCp1251("Не имеет DirectX драйвера");
  std::string hardware = Utf8ToCp1251("\t[Аппаратные возможности]");
  std::string rates = Utf8ToCp1251(
      "\t- Аппаратно поддерживаются частоты дискретизации, для вторичных буферов,\n\t  от %d до %d");
  std::string formats = Utf8ToCp1251("\t- Аппаратно поддерживаются следующие типы сигналов:");
  std::string formatHeader = Utf8ToCp1251("\t\tТип буфера  8 Бит 16 Бит Моно Стерео ");
  std::string primary = Utf8ToCp1251("\t\tПервичный   %s   %s    %s  %s");
  std::string secondary = Utf8ToCp1251("\t\tВторичный   %s   %s    %s  %s");
  std::string buffers = Utf8ToCp1251("\t- Аппаратно поддерживаются следующее количество буферов:");
  std::string bufferHeader =
      Utf8ToCp1251("\t\t          2D смешивание [из них свободно] 3D смешивание [из них свобоно]");
  std::string all = Utf8ToCp1251("\t\tВсего     %.2d            [%.2d]              %.2d            [%.2d]");
  std::string statics = Utf8ToCp1251("\t\tСтатичных %.2d            [%.2d]              %.2d            [%.2d]");
  std::string streams = Utf8ToCp1251("\t\tПотоковых %.2d            [%.2d]              %.2d            [%.2d]");
  std::string primaryCount = Utf8ToCp1251("\t- Количество первичных буферов         = %d");
  std::string totalMemory = Utf8ToCp1251("\t- Объем всей памяти на устройстве      = %d");
  std::string freeMemory = Utf8ToCp1251("\t- Объем свободной памяти на устройстве = %d");
  std::string extensions = Utf8ToCp1251("\t- Звуковые расширения");
  std::string supported = Utf8ToCp1251("Поддерживается");
  std::string unsupported = Utf8ToCp1251("Не поддерживается");
  std::string algorithms = Utf8ToCp1251("\t- Поддерживаемые 3D алгоритмы");
  // Both words take three bytes in the source text, so the primary and secondary format rows keep
  // their columns aligned.
  std::string yes = Utf8ToCp1251("да ");
  std::string no = Utf8ToCp1251("нет");
};

// A function-local static is built once, on the first report, and C++ makes that first
// construction safe when two threads race into it.
const ReportTexts& Texts() {
  static const ReportTexts texts;
  return texts;
}

// %d expects an int while the capability counts are unsigned 32-bit, so every count is passed
// through this conversion.
int32_t Count(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

void WriteDeviceReport(int index, const DeviceRecord& record) {
  const ReportTexts& t = Texts();
  const DSCAPS& caps = record.caps;
  // has tests one bit of the capability flags; yesNo and support turn a flag or a bool into the
  // matching text for a %s.
  auto has = [&](uint32_t flag) { return (caps.dwFlags & flag) != 0; };
  auto yesNo = [&](uint32_t flag) { return has(flag) ? t.yes.c_str() : t.no.c_str(); };
  auto support = [&](bool s) { return s ? t.supported.c_str() : t.unsupported.c_str(); };

  // The title carries the list index the caller passes, then the device's description.
  LogLine(t.title.c_str(), index, record.description.c_str());
  if (has(DSCAPS_CERTIFIED)) LogLine(t.certified.c_str());
  if (has(DSCAPS_EMULDRIVER)) LogLine(t.emulated.c_str());
  LogLine(t.hardware.c_str());
  // The secondary sample-rate range is printed only when the device reports continuous rates;
  // otherwise its two numbers are left out.
  if (has(DSCAPS_CONTINUOUSRATE)) {
    LogLine(t.rates.c_str(), Count(caps.dwMinSecondarySampleRate), Count(caps.dwMaxSecondarySampleRate));
  }
  LogLine(t.formats.c_str());
  LogLine(t.formatHeader.c_str());
  LogLine(t.primary.c_str(), yesNo(DSCAPS_PRIMARY8BIT), yesNo(DSCAPS_PRIMARY16BIT), yesNo(DSCAPS_PRIMARYMONO),
          yesNo(DSCAPS_PRIMARYSTEREO));
  LogLine(t.secondary.c_str(), yesNo(DSCAPS_SECONDARY8BIT), yesNo(DSCAPS_SECONDARY16BIT),
          yesNo(DSCAPS_SECONDARYMONO), yesNo(DSCAPS_SECONDARYSTEREO));
  LogLine(t.buffers.c_str());
  LogLine(t.bufferHeader.c_str());
  // The %.2d conversions pad to two digits, so a count of 8 prints as 08 and the columns line up
  // under the header.
  LogLine(t.all.c_str(), Count(caps.dwMaxHwMixingAllBuffers), Count(caps.dwFreeHwMixingAllBuffers),
          Count(caps.dwMaxHw3DAllBuffers), Count(caps.dwFreeHw3DAllBuffers));
  LogLine(t.statics.c_str(), Count(caps.dwMaxHwMixingStaticBuffers), Count(caps.dwFreeHwMixingStaticBuffers),
          Count(caps.dwMaxHw3DStaticBuffers), Count(caps.dwFreeHw3DStaticBuffers));
  LogLine(t.streams.c_str(), Count(caps.dwMaxHwMixingStreamingBuffers), Count(caps.dwFreeHwMixingStreamingBuffers),
          Count(caps.dwMaxHw3DStreamingBuffers), Count(caps.dwFreeHw3DStreamingBuffers));
  LogLine(t.primaryCount.c_str(), Count(caps.dwPrimaryBuffers));
  LogLine(t.totalMemory.c_str(), Count(caps.dwTotalHwMemBytes));
  LogLine(t.freeMemory.c_str(), Count(caps.dwFreeHwMemBytes));
  LogLine(t.extensions.c_str());
  // Only EAX versions 1 to 3 are listed; element 0 of the support array is never reported.
  for (int version = 1; version <= 3; ++version) {
    LogLine("\t\tEAX %d.0 %s", version, support(record.eaxSupport[version]));
  }
  LogLine("\t\tZOOMFX %s", support(record.zoomFxSupport));
  LogLine(t.algorithms.c_str());
  // Only algorithms the record marks as supported are printed, and element 0 is never checked, so
  // the list under its heading can be empty.
  if (record.algorithmSupport[1]) LogLine("\t\tALG_3D_OFF");
  if (record.algorithmSupport[2]) LogLine("\t\tALG_3D_FULL");
  if (record.algorithmSupport[3]) LogLine("\t\tALG_3D_LIGTH");
}

}  // namespace tavrik::engine
