// Kept for code that includes the tokenizer by its former name.
#pragma once

#include "tarvex/lexer/tokens.h"
