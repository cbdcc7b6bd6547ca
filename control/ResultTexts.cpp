// Built-in result texts: the table the card layer shows too.
#include "control/CKXMessage.h"
#include "protocol/ResultTexts.h"

std::string_view CKXMessage::BuiltinText(int code, bool korean) { return zelvo::protocol::ResultTextOf(code, korean); }
