// Brushes, pens, shapes, the print position, colours and bitmaps of the
// current GDI job. A direct job draws nothing: these answer 0 for it.
#pragma once

#include <cstdint>

#include "printwell/printrecords.h"

int32_t w3GraphBrush(const GraphBrush* record);  // NULL: the job's or a default brush
int32_t w3GraphPen(const GraphPen* record);      // NULL: the job's or a default pen
int32_t w3GraphDraw(const GraphShape* shape);
// shape 0 moves the position (the previous one comes back x 100 in stopx and
// stopy); any other reads it in the record's units.
int32_t w3SetCursor(GraphShape* shape);
int32_t w3SetTextColor(int32_t color);
// 1 transparent, 2 opaque; any other mode does nothing.
void w3SetBkMode(int32_t mode);
int32_t w3PrintBitmap(const BitmapPrint* record);
