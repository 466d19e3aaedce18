// Placeholders until the tokenizer lands; each raises, none pretends to work.
#include "tarvex/lexer/parser.h"

#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {
// Because this is [[noreturn]], the callers with a return type need no return statement. The throw
// comes before any write, so a failed call leaves the parser's fields as they were.
[[noreturn]] void Pending() { throw Exception("tokenizer not built yet"); }
}  // namespace

int32_t TZComments::Add(const std::string&, const std::string&, TCommentType) { Pending(); }
void TZComments::Delete(int32_t) { Pending(); }
TCommentRec TZComments::GetComment(int32_t) const { Pending(); }
// Construction and destruction do not raise, so a TZParser can be created and holds the initial
// values from the class, such as FCursor 1.
TZParser::TZParser() {}
TZParser::~TZParser() {}
void TZParser::SetText(const std::string&) { Pending(); }
// FText ends with one added blank, which is dropped here: "a+b " gives back "a+b". Empty text has
// no blank, and the test keeps size() - 1 from wrapping round.
std::string TZParser::GetText() const { return FText.empty() ? std::string() : FText.substr(0, FText.size() - 1); }
void TZParser::Reset() { Pending(); }
void TZParser::NextToken() { Pending(); }
void TZParser::CheckState() { Pending(); }
void TZParser::Int_Next() { Pending(); }
void TZParser::Int_First() { Pending(); }
void TZParser::Int_NextToken() { Pending(); }
void TZParser::ClearToken() { Pending(); }
bool TZParser::IsOperator() { Pending(); }
bool TZParser::IsSpecialOperator() { Pending(); }
bool TZParser::IsWord() { Pending(); }
bool TZParser::IsVariable() { Pending(); }
bool TZParser::IsVariableToken() { Pending(); }
bool TZParser::IsFunction() { Pending(); }
bool TZParser::IsNumber() { Pending(); }
bool TZParser::IsSignedNumber() { Pending(); }
bool TZParser::IsString() { Pending(); }
bool TZParser::IsSymbol() { Pending(); }
// Raises before AIndex is written, so the caller's variable keeps its value.
bool TZParser::IsComment(int32_t&) { Pending(); }
std::string TZParser::GetOperator() { Pending(); }
std::string TZParser::GetSpecialOperator() { Pending(); }
std::string TZParser::GetWord() { Pending(); }
std::string TZParser::GetNumber(TCountSys) { Pending(); }
std::string TZParser::GetString(char) { Pending(); }
std::string TZParser::GetComment(int32_t) { Pending(); }
void TZParser::GetTokenType() { Pending(); }
void TZParser::InitComments() { Pending(); }

}  // namespace Ev
