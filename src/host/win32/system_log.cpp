// The system log on the Win32 host: the Application event log, under the
// program's name as its source.
#include "host/win32/dos.h"

#include "host/win32/wide_text.h"

namespace nocarrier::host::win32 {

// No message file is registered for the source, so the Event Viewer shows
// the line as the text that came with the event. A log that cannot be had
// loses the line without a word: it must never fail the run it tells of.
void Win32Dos::system_log(std::string_view program, std::string_view text) {
  if (system_log_off()) {
    return;
  }
  HANDLE source = RegisterEventSourceW(nullptr, to_wide(program).c_str());
  if (source == nullptr) {
    return;
  }
  std::wstring line = to_wide(text);
  const wchar_t *strings[] = {line.c_str()};
  // Every line tells of a failure: an error, under one event number.
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings,
               nullptr);
  DeregisterEventSource(source);
}

} // namespace nocarrier::host::win32
