// The whole public API of tarvex.
#pragma once

#include "tarvex/columns/columns.h"
#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/core/result.h"
#include "tarvex/core/vocabulary.h"
#include "tarvex/lexer/comments.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/platform/classes.h"
#include "tarvex/platform/comctrls.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/variant.h"
#include "tarvex/syntax/exprnode.h"
