// SPDX-License-Identifier: GPL-3.0-or-later
// One table from wimlib's error codes to errno values, the layer's last-error.
#pragma once

namespace wimgapi {

// errno value for a wimlib error code (0 for success).
int ErrnoFromWimlib(int wimlibError);

// Sets errno from a wimlib error code; returns true when the code is success.
bool SetErrnoFromWimlib(int wimlibError);

// The calling thread's last wimlib failure, as turned into errno by the two
// functions above, for WIMGetLastWimlibError; cleared as each API call starts.
int LastWimlibError(int* mappedErrno);
void ClearLastWimlibError();

} // namespace wimgapi
