// The data words of the interface (printwell.h). The host reads and writes
// them by address; every file of the library uses them, so they sit here,
// below all of it.
#include "printwell/printwell.h"

int32_t A_COBOLCharSet = 0;
__attribute__((aligned(4))) int16_t f_errno = 0;
int32_t f_int_errno = 0;
int32_t w3transToAnsi = 0;
int32_t w_class_bitmap = 0;
int32_t w_class_font = 0;
uint32_t w_hZelSpoolerDC = 0;
