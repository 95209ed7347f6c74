/*
 * Builds the modal print and page-setup dialogs from a caller's choice structure, each as a
 * two-column grid of labels and controls above OK and Cancel. AskPrintChoice and AskPageChoice
 * seed the controls from the choice, run the dialog through ShowGrid, and write the control values
 * back only on OK, so a cancelled dialog leaves the choice as it was. Margins go through
 * MarginControl, which converts between the caller's integer units and the decimal values shown.
 */
#include "ui/print-dialog-windows.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <cmath>

namespace ui {
namespace {

// Keeps the order of the input, so an index into the result is also an index into the vector.
wxArrayString Texts(const std::vector<std::string>& items) {
  wxArrayString texts;
  for (const auto& item : items) texts.Add(wxString::FromUTF8(item));
  return texts;
}

// Label and control in a two-column grid.
void AddRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

// Lays the grid out above OK and Cancel. OK starts with the focus, so that
// Return confirms and Escape cancels whatever control the user has not
// touched yet.
bool ShowGrid(wxDialog& dialog, wxFlexGridSizer* grid) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Only column 1 grows, so the controls widen with the dialog while the labels keep their width.
  grid->AddGrowableCol(1);
  column->Add(grid, 1, wxEXPAND | wxALL, 12);
  column->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  // Sizes the dialog to fit the grid and buttons; the column sizer takes ownership of the grid.
  dialog.SetSizerAndFit(column);
  dialog.Centre();
  if (wxWindow* ok = dialog.FindWindow(wxID_OK)) ok->SetFocus();
  return dialog.ShowModal() == wxID_OK;
}

// A margin shown in millimetres or inches, kept in the caller's units.
class MarginControl {
 public:
  MarginControl(wxWindow* parent, bool inches, int32_t value, int32_t minimum, bool fixed)
      : _scale(inches ? 1000.0 : 100.0) {
    _spin = new wxSpinCtrlDouble(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                 minimum / _scale, inches ? 40.0 : 1000.0, value / _scale, inches ? 0.05 : 0.5);
    _spin->SetDigits(inches ? 2 : 1);
    // A fixed margin is shown but cannot be edited; value() still returns it.
    _spin->Enable(!fixed);
  }
  wxWindow* window() const { return _spin; }
  // Scales back and rounds to the nearest caller unit: 1.25 in gives lround(1250.0) = 1250.
  int32_t value() const { return static_cast<int32_t>(std::lround(_spin->GetValue() * _scale)); }

 private:
  double _scale;
  wxSpinCtrlDouble* _spin;
};

}  // namespace

bool AskPrintChoice(wxWindow* parent, PrintChoice& choice) {
  wxDialog dialog(parent, wxID_ANY, "Print");
  auto* grid = new wxFlexGridSizer(2, 8, 12);
  auto* printers = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, Texts(choice.printers));
  printers->SetSelection(choice.printer);
  auto* copies = new wxSpinCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                1, 9999, choice.copies);
  AddRow(&dialog, grid, "&Printer:", printers);
  AddRow(&dialog, grid, "&Copies:", copies);
  if (!ShowGrid(dialog, grid)) return false;
  choice.printer = printers->GetSelection();
  choice.copies = copies->GetValue();
  return true;
}

bool AskPageChoice(wxWindow* parent, PageChoice& choice) {
  wxDialog dialog(parent, wxID_ANY, "Page Setup");
  auto* grid = new wxFlexGridSizer(2, 8, 12);
  // The printer is shown as plain text because page setup does not change it.
  AddRow(&dialog, grid, "Printer:", new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(choice.printer)));
  auto* papers = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, Texts(choice.papers));
  papers->SetSelection(choice.paper);
  papers->Enable(!choice.paperFixed);
  AddRow(&dialog, grid, "Paper &size:", papers);
  const wxString orientations[] = {"Portrait", "Landscape"};
  // Index 0 is portrait and 1 is landscape; the read-back after OK relies on this order.
  auto* orientation = new wxRadioBox(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2,
                                     orientations, 2, wxRA_SPECIFY_COLS);
  orientation->SetSelection(choice.landscape ? 1 : 0);
  orientation->Enable(!choice.orientationFixed);
  AddRow(&dialog, grid, "Orientation:", orientation);
  // The side labels follow the margin order left, top, right, bottom, and the loop uses the same
  // index for both.
  const char* sides[] = {"&Left", "&Top", "&Right", "&Bottom"};
  const wxString unit = choice.inches ? " (in):" : " (mm):";
  // MarginControl holds only a scale and a pointer to a spin control parented to the dialog, so
  // the vector may copy it as it grows.
  std::vector<MarginControl> margins;
  for (size_t i = 0; i < choice.margins.size(); ++i) {
    margins.emplace_back(&dialog, choice.inches, choice.margins[i], choice.minMargins[i], choice.marginsFixed);
    AddRow(&dialog, grid, sides[i] + unit, margins.back().window());
  }
  if (!ShowGrid(dialog, grid)) return false;
  choice.paper = papers->GetSelection();
  choice.landscape = orientation->GetSelection() == 1;
  for (size_t i = 0; i < margins.size(); ++i) choice.margins[i] = margins[i].value();
  return true;
}

}  // namespace ui
