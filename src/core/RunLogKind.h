#pragma once

// What a run-log entry reports; it picks the entry's status text and picture (see RunLogModel).
enum class RunLogKind { Success = 0, Failed = 1, Notice = 2, Fault = 3, Started = 4, Stopped = 5, Check = 6 };
