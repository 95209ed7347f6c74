// The per-worker print object: current print job, last printing error,
// printer list and the run-time bridge to the spooler library.
//
// For now an empty shell so that every worker owns one from the start; the
// printing bridge gives it its state and its construction (loading the
// spooler library) and destruction.
#pragma once

class CobolPrint {
 public:
  CobolPrint() = default;
  CobolPrint(const CobolPrint&) = delete;
  CobolPrint& operator=(const CobolPrint&) = delete;
};
