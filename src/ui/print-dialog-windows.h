// The windows of the print and page-setup dialogs. They only show a choice
// already gathered and let the user change it; the spooler is asked before
// and after, off the GUI thread (ui/print-dialogs.h). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

namespace ui {

// The print dialog: a printer and a number of copies.
struct PrintChoice {
  std::vector<std::string> printers;  // UTF-8 names, the default first
  int printer = 0;                    // index into printers
  int copies = 1;
};

// The page-setup dialog of one printer. Margins are left, top, right,
// bottom in the caller's units: thousandths of an inch or hundredths of a
// millimetre.
struct PageChoice {
  std::string printer;
  std::vector<std::string> papers;  // the printer's paper names
  int paper = 0;                    // index into papers
  bool landscape = false;
  bool inches = false;
  std::array<int32_t, 4> margins{};
  std::array<int32_t, 4> minMargins{};
  bool paperFixed = false;
  bool orientationFixed = false;
  bool marginsFixed = false;
};

// True when the user confirmed; the choice then holds what was chosen.
bool AskPrintChoice(wxWindow* parent, PrintChoice& choice);
bool AskPageChoice(wxWindow* parent, PageChoice& choice);

}  // namespace ui
