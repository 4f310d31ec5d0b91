#include "display/graphic_text.h"

int16_t text_x = 0;
int16_t text_y = 0;
int16_t text_color = 15;
int16_t text_zoom = 1;
