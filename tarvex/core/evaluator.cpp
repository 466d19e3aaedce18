#include "tarvex/core/evaluator.h"

#include <string_view>

#include "tarvex/core/messages.h"
#include "tarvex/eval/program.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

TZEvaluator::TZEvaluator(TComponent* AOwner)
    : TComponent(AOwner),
      FParser(std::make_unique<TZParser>()) {}

TZEvaluator::~TZEvaluator() {
  // The stated order: tokenizer, tree, result holder, then the component.
  FParser.reset();
  FreeExprTree();
  VarClr(FResult.Value());  // the result holder; the member itself goes with the object
}

std::string TZEvaluator::GetText() const { return FParser->GetText(); }

void TZEvaluator::SetText(const std::string& AText) {
  CheckNotEvaluating();
  if (AText.size() > FTextLengthLimit) Error(_sTextTooLong);
  // the current text without the tokenizer's end marker, not copied
  const std::string& Work = FParser->WorkText();
  if (std::string_view(Work).substr(0, Work.empty() ? 0 : Work.size() - 1) == AText) return;
  FParser->SetText(AText);
  CreateExprTree();
}

void TZEvaluator::SetOnGetParam(TOnGetParam AHandler) {
  FOnGetParam = std::move(AHandler);
  const TGetParamFunction* plain = FOnGetParam.target<TGetParamFunction>();
  FGetParamFunction = plain ? *plain : nullptr;
}

void TZEvaluator::SetBinding(const std::string& AName, TBinding::TKind AKind, const void* AValue) {
  CheckNotEvaluating();
  if (!AValue) return Unbind(AName);
  FBindings.insert_or_assign(AName, TBinding{AKind, AValue});
  ForgetCompiled();  // compiled for the bindings as they were
}

void TZEvaluator::Unbind(const std::string& AName) {
  CheckNotEvaluating();
  if (FBindings.erase(AName)) ForgetCompiled();
}

void TZEvaluator::ClearBindings() {
  CheckNotEvaluating();
  if (FBindings.empty()) return;
  FBindings.clear();
  ForgetCompiled();
}

void TZEvaluator::NoHandler() { Error(_sUnassignedGetParam); }

void TZEvaluator::CreateExprTree() {
  FreeExprTree();
  ForgetCompiled();  // also where a derived FreeExprTree keeps it
  FUnusedPosition = 0;
  try {
    Expression(FExprTree);
    if (FParser->BracketLevel() > 0) Error(_sMissingBracket, {_sClose});
    if (FParser->BracketLevel() < 0) Error(_sMissingBracket, {_sOpen});
    FUnusedPosition = FindUnusedPosition();
  } catch (...) {
    FreeExprTree();
    throw;
  }
}

// When a parse ends, the current token is the first one the grammar did not
// use, unless the grammar passed the end: the last token never acts as an
// operator, so at the end only a token that was passed is used.
int32_t TZEvaluator::FindUnusedPosition() {
  TZParser& P = *FParser;
  if (P.TokenStart() == 0 || (P.Eof() && P.PassedEnd())) return 0;
  // the single blank of a text of delimiters is no text
  if (P.TokenType() == tkUnknown && P.TokenStart() >= static_cast<int32_t>(P.WorkText().size())) return 0;
  const int32_t Position = P.TokenStart();
  if (P.TokenType() != tkComment) return Position;
  // Only comments may follow; the tokenizer looks on and is put back as it was.
  const TZParser::TState Saved = P.SaveState();
  bool OnlyComments = true;
  try {
    while (OnlyComments && !P.Eof()) {
      P.NextToken();
      OnlyComments = P.TokenType() == tkComment;
    }
  } catch (const Exception&) {
    OnlyComments = false;  // an unclosed string or comment is text all the same
  }
  P.RestoreState(Saved);
  return OnlyComments ? 0 : Position;
}

namespace {
// Restores the flag as it was, so that a handler may evaluate again.
struct TEvaluating {
  bool& Flag;
  const bool Before;
  explicit TEvaluating(bool& AFlag) : Flag(AFlag), Before(AFlag) { Flag = true; }
  ~TEvaluating() { Flag = Before; }
};
}  // namespace

// The common cases first, each with nothing else in its frame: a program
// of bound doubles, which never calls the handler and so never runs nested
// or raises; then a compiled program (only a plain evaluator has one), not
// run from inside a handler.
void TZEvaluator::Evaluate() {
  // each way a jump, with no frame here
  if (FProgram && FProgram->HasPure()) return EvaluatePure();
  EvaluateProgram();
}

void TZEvaluator::EvaluatePure() {
  if (!FProgram->RunPure(FResult.Value())) EvaluateProgram();
}

void TZEvaluator::EvaluateProgram() {
  // a handler that evaluates again comes back through here, a level deeper
  if (StackNearlyExhausted()) Error(_sTooDeeplyNested);
  if (!FProgram || FEvaluating) return EvaluateOtherwise();
  TEvaluating evaluating(FEvaluating);
  FProgram->RunImpure(*this, FResult.Value());  // Evaluate has tried RunPure
}

void TZEvaluator::EvaluateOtherwise() {
  if (!FExprTree) Error(_sMissingExprTree);
  TEvaluating evaluating(FEvaluating);
  // A derived evaluator may have replaced any operation: it walks the tree.
  if (IsDerived(*this)) {
    FResult.SetValue(Calculate(*FExprTree));
    return;
  }
  if (!FProgram) FProgram = std::make_unique<TFlatProgram>(*FExprTree, this);
  FProgram->Run(*this, FResult.Value(), evaluating.Before);
}

void TZEvaluator::CheckNotEvaluating() const {
  if (FEvaluating || FColumnRuns.load(std::memory_order_relaxed) > 0) Error(_sChangedWhileEvaluating);
}

void TZEvaluator::ForgetCompiled() {
  FProgram.reset();
  const std::lock_guard<std::mutex> guard(FColumnPlansLock);
  for (std::shared_ptr<const TColumnPlan>& plan : FColumnPlans) plan.reset();
}

void TZEvaluator::FreeExprTree() {
  ForgetCompiled();
  FExprTree.reset();
}

int32_t TZEvaluator::GetCursor() const { return FParser->Cursor(); }

void Register() { RegisterComponents("Tarvex", {"TZEvaluator"}); }

// A failed parse leaves the new precedence and no tree, as SetText leaves its text.
void TZEvaluator::SetPrecedence(TPrecedence APrecedence) {
  CheckNotEvaluating();
  if (APrecedence == FPrecedence) return;
  FPrecedence = APrecedence;
  if (GetText().empty()) return;
  FParser->Reset();
  CreateExprTree();
}

std::string UnusedTextMessage(const TZEvaluator& AEvaluator) {
  const int32_t position = AEvaluator.GetUnusedPosition();
  if (position == 0) return "";
  const std::string rest = AEvaluator.GetText().substr(static_cast<std::size_t>(position) - 1, 20);
  return "Unexpected text at position " + std::to_string(position) + ": " + rest;
}

}  // namespace Ev
