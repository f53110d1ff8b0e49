// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/taskcontext.h"

#include <chrono>

// Cancel is cleared here along with the counters, which lets a new run start after a stop.
// Abandoned, RunId, SizeTotal and ImageIndex are left for the caller to set.
void TASKCONTEXT::resetProgress()
{
    Cancel = 0;
    Processed = 0;
    Total = 0;
    OwnersNotSet = 0;
    RemainingKnown = 0;
    LastPercent = 0;
    ImageShare = 0;
    ShareDone = 0;
    SizeDone = 0;
    PercentText.clear();
    PercentLength = 0;
    LastStep.clear();
    FailureText.clear();
    FailureCause.clear();
}

CEVENT& OperationGate()
{
    // Created signalled (true) and never deleted, so an abandoned worker's callbacks can still
    // reach it after main() returns.
    static CEVENT* gate = new CEVENT(true);
    return *gate;
}

CTHREAD& TaskWorker()
{
    // Never destroyed: an abandoned worker may outlive main().
    static CTHREAD* worker = new CTHREAD;
    return *worker;
}

uint64_t TickCount()
{
    using namespace std::chrono;
    // steady_clock never goes back, so the difference of two values is elapsed milliseconds even
    // if the wall clock changes.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
