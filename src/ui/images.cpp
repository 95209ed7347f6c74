/*
 * Decodes PNG images linked into the binary as byte arrays into wxWidgets bitmaps; the icon
 * accessor wraps the decoded bitmap in an icon.
 */
#include "ui/images.h"

#include <wx/image.h>
#include <wx/mstream.h>

namespace ui {

extern const unsigned char kProgramIconPng[];
extern const unsigned long kProgramIconPngSize;
extern const unsigned char kSplashPng[];
extern const unsigned long kSplashPngSize;

namespace {

wxBitmap FromPng(const unsigned char* data, unsigned long size) {
  // Registers the PNG handler on first use, and only when none is registered yet, so the image
  // stream can be decoded.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(data, size);
  wxImage image(stream, wxBITMAP_TYPE_PNG);
  // A failed decode returns a default, invalid bitmap; nothing is reported.
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

}  // namespace

wxIcon ProgramIcon() {
  wxIcon icon;
  icon.CopyFromBitmap(FromPng(kProgramIconPng, kProgramIconPngSize));
  return icon;
}

wxBitmap SplashBitmap() { return FromPng(kSplashPng, kSplashPngSize); }

}  // namespace ui
