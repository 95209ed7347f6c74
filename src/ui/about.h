// The about box: the splash image for ten seconds or until a mouse click.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/timer.h>

namespace ui {

class DlgAbout : public wxDialog {
 public:
  DlgAbout();

 private:
  void OnDismiss(wxEvent& event);
  void OnPaint(wxPaintEvent& event);

  wxBitmap _splash;
  wxTimer _timer;
};

}  // namespace ui
