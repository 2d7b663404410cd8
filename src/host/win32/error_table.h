// The one table from GetLastError codes to what a DOS program sees. Every
// failure in this host layer goes through it.
#pragma once

#include "host/common/error_table.h"

#include <span>

namespace nocarrier::host::win32 {

// In lookup order: the first row whose code and call match wins.
std::span<const ErrorRow> error_table();

DosFailure dos_failure(unsigned long code, CallKind call, DeviceClass device);

} // namespace nocarrier::host::win32
