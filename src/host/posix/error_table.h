// The one table from errno to what a DOS program sees. Every failure in
// this host layer goes through it.
#pragma once

#include "host/common/error_table.h"

namespace nocarrier::host::posix {

// From the one table, in lookup order: the first row whose errno and call
// match wins.
DosFailure dos_failure(int number, CallKind call, DeviceClass device);

} // namespace nocarrier::host::posix
