// PAPPL's own texts in Korean, for the pages the app serves (PAPPL 1.3.1
// ships none). Keys are PAPPL's English strings.
#include "printer-app/CardStrings.h"

namespace zelvo::app {

extern const char kPapplKorean[] = R"STRINGS(
"Printing Defaults" = "인쇄 기본값";
)STRINGS";

}  // namespace zelvo::app
