// Drawn documents as CUPS jobs, for the GDI layer: the job is created when
// the document starts (so its number is known while drawing) and receives
// the finished document as one file. Printer names are the Windows names of
// winspool.h; job ids are CUPS job ids, so GetJob and SetJob find them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/spooler/devmode.h"

namespace win {

// The CUPS job attributes a DEVMODE gives on a printer (name, value), as
// rurCupsStartJob sends them: media, media-source, sides, print-color-mode,
// copies, multiple-document-handling, printer-resolution, each where the
// printer offers the choice. False with ERROR_INVALID_PRINTER_NAME.
bool rurCupsJobOptions(std::u16string_view printer, const DEVMODEW* settings,
                       std::vector<std::pair<std::string, std::string>>& options);

// Creates the job with the settings (nullptr: the printer's defaults,
// merged as DocumentProperties merges them), held until its document comes
// (see spool::CupsJob), so it may stay open for as long as the drawing
// takes. The job id, or 0 with the last error set.
int32_t rurCupsStartJob(std::u16string_view printer, std::u16string_view title, const DEVMODEW* settings);

// Sends the file (format as CUPS names it, e.g. "application/pdf") as the
// job's document and completes the job. The job is forgotten either way.
bool rurCupsSubmitJobFile(int32_t jobId, const std::string& path, const std::string& format);

// Cancels a job started by rurCupsStartJob and not yet submitted.
bool rurCupsCancelJob(int32_t jobId);

}  // namespace win
