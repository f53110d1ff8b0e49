// SPDX-License-Identifier: GPL-3.0-or-later
// The owner of an open file descriptor, for the layer's own reads and writes.
#pragma once

#include <unistd.h>

namespace wimgapi {

// Closes the descriptor at the end of a scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int d) : fd(d) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace wimgapi
