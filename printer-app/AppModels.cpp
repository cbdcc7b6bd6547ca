// The card models this program offers: the card facts' own. A test program
// links its own list in place of this file.
#include "printer-app/AppSystem.h"

namespace zelvo::app {

std::span<const CardModel> AppModels() { return CardModels(); }

}  // namespace zelvo::app
