// Copying and pasting bands as text, and splitting bands into channel pairs. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

void EqDisplay::copyBands() {}
void EqDisplay::pasteBands() {}
void EqDisplay::splitBand(bool) {}

} // namespace zolt
