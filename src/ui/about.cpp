/*
 * Shows the splash bitmap in a borderless dialog sized to fit it, which closes on a left or right
 * click or when a one-shot 10000 ms timer fires.
 */
#include "ui/about.h"

#include <wx/dcclient.h>

#include "ui/images.h"

namespace ui {

DlgAbout::DlgAbout()
    : wxDialog(nullptr, wxID_ANY, "Informazioni su Ventaro Desktop", wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxTAB_TRAVERSAL, "dialog"),
      _splash(SplashBitmap()),
      _timer(this) {
  Bind(wxEVT_LEFT_DOWN, &DlgAbout::OnDismiss, this);
  Bind(wxEVT_RIGHT_DOWN, &DlgAbout::OnDismiss, this);
  Bind(wxEVT_TIMER, &DlgAbout::OnDismiss, this);
  Bind(wxEVT_PAINT, &DlgAbout::OnPaint, this);
  _timer.StartOnce(10000);
  if (_splash.IsOk()) SetClientSize(_splash.GetWidth(), _splash.GetHeight());
  Centre(wxBOTH);
}

void DlgAbout::OnDismiss(wxEvent&) {
  // Only a modal run is ended, so a click or the timer leaves a modelessly shown dialog open.
  if (IsModal()) EndModal(4);
}

void DlgAbout::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (_splash.IsOk()) dc.DrawBitmap(_splash, 0, 0, false);
}

}  // namespace ui
