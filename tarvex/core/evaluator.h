// TZEvaluator: the component. Setting Text parses it into a tree at once;
// Evaluate computes the tree, asking OnGetParam for every variable.
//
// Where its members are defined:
//   core/evaluator.cpp       construction, Text and the tree, the handler,
//                            bindings, Evaluate and the compiled program
//   syntax/grammar.cpp       Expression, Term, Factor, Priority,
//                            CreateExprNode, WordConstToVar
//   syntax/brackets.cpp      GetBracketedText, BracketedTextWith
//   syntax/variables.cpp     GetVariableNames
//   syntax/persistence.cpp   Save/LoadFromStream, Save/LoadFromFile
//   eval/calculate.cpp       Calculate, the tree walk
//   eval/check.cpp           Check
//   eval/like.cpp            Like, Between
//   eval/treeview.cpp        ExprAsTreeView
//   functions/dispatch.cpp   AFunction and the replaceable function bodies
//   columns/evaluate.cpp     EvaluateColumns and its plans
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "tarvex/core/batchoptions.h"
#include "tarvex/core/result.h"
#include "tarvex/core/vocabulary.h"
#include "tarvex/platform/classes.h"
#include "tarvex/platform/variant.h"

namespace Ev {

class TZParser;
class TZExprNode;
class TTreeView;
class TFlatProgram;
class TColumns;
class TBatchResult;
struct TColumnPlan;

using TOnGetParam = std::function<void(const std::string& AName, Variant& AValue)>;
using TGetParamFunction = void (*)(const std::string& AName, Variant& AValue);

// A variable read from the host's memory at each occurrence instead of asked
// of the handler: Value points at a double, int32_t, bool, std::string or
// Variant, as Kind says.
struct TBinding {
  enum TKind : uint8_t { bkDouble, bkInteger, bkBoolean, bkText, bkVariant };
  TKind Kind;
  const void* Value;
};

class TZEvaluator : public TComponent {
public:
  explicit TZEvaluator(TComponent* AOwner = nullptr);
  ~TZEvaluator() override;

  // Properties.
  std::string GetText() const;
  void SetText(const std::string& AText);
  const TOnGetParam& GetOnGetParam() const { return FOnGetParam; }
  void SetOnGetParam(TOnGetParam AHandler);
  // Calls the handler, or raises "OnGetParam event is not assigned."; a plain
  // function is called directly rather than through the std::function.
  [[gnu::always_inline]] void AskParam(const std::string& AName, Variant& AValue) const {
    if (FGetParamFunction) FGetParamFunction(AName, AValue);
    else if (FOnGetParam) [[likely]] FOnGetParam(AName, AValue);
    else NoHandler();
  }
  const TResult& GetResult() const { return FResult; }

  // Bound variables: a bound name never reaches the handler; its value is
  // read from the pointer at each occurrence, as a handler assigning
  // VarFromReal(*AValue) (and so on) would. Names match exactly; bindings
  // outlast SetText and loads. A null pointer unbinds the name. The pointed
  // value must outlive the binding. Raise while Evaluate or EvaluateColumns runs.
  void Bind(const std::string& AName, const double* AValue) { SetBinding(AName, TBinding::bkDouble, AValue); }
  void Bind(const std::string& AName, const int32_t* AValue) { SetBinding(AName, TBinding::bkInteger, AValue); }
  void Bind(const std::string& AName, const bool* AValue) { SetBinding(AName, TBinding::bkBoolean, AValue); }
  void Bind(const std::string& AName, const std::string* AValue) { SetBinding(AName, TBinding::bkText, AValue); }
  void Bind(const std::string& AName, const Variant* AValue) { SetBinding(AName, TBinding::bkVariant, AValue); }
  void Unbind(const std::string& AName);
  void ClearBindings();
  bool HasBindings() const { return !FBindings.empty(); }
  // The binding of AName, or nullptr where the handler answers it; valid
  // until the bindings change.
  const TBinding* FindBinding(const std::string& AName) const {
    if (FBindings.empty()) return nullptr;
    const auto found = FBindings.find(AName);
    return found == FBindings.end() ? nullptr : &found->second;
  }
  int32_t GetCursor() const;
  // After a parse: the 1-based position of the first token the grammar did
  // not use, unless only comments are left from there; otherwise 0, and 0
  // after a load. The rest of a text is ignored: this tells the host it was there.
  int32_t GetUnusedPosition() const { return FUnusedPosition; }
  // Raises, without evaluating or asking any variable, the first problem
  // that evaluation would meet whatever the values: a function's argument
  // count, an operator's missing operand. Raises _sMissingExprTree without a tree.
  void Check() const;
  // Longest Text that SetText and a load accept; longer raises _sTextTooLong.
  static constexpr std::size_t DefaultTextLengthLimit = std::size_t{16} << 20;
  std::size_t GetTextLengthLimit() const { return FTextLengthLimit; }
  void SetTextLengthLimit(std::size_t ALimit) { FTextLengthLimit = ALimit; }

  // The current tree, or nullptr; valid until Text is set or a tree loaded.
  const TZExprNode* GetExprTree() const { return FExprTree.get(); }
  // The tokenizer, for hosts and tools that want its tokens.
  TZParser& GetParser() { return *FParser; }

  void Evaluate();
  static Variant WordConstToVar(const std::string& AText);

  // The precedence the grammar parses with; setting another parses Text again.
  TPrecedence GetPrecedence() const { return FPrecedence; }
  void SetPrecedence(TPrecedence APrecedence);
  // The tree as text with every operator operand in brackets; "" without a tree.
  std::string GetBracketedText() const;
  // Text parsed again under APrecedence, bracketed; "" when it does not parse there.
  std::string BracketedTextWith(TPrecedence APrecedence) const;

  // The distinct variable names of the tree, in text order, as written;
  // empty without a tree.
  std::vector<std::string> GetVariableNames() const;
  // The tree over every row of AColumns: row r gets what Evaluate gives with
  // a handler that assigns each variable its cell of row r. Changes neither
  // the result nor the tree; any number of threads may call it at once.
  void EvaluateColumns(const TColumns& AColumns, TBatchResult& AResult,
                       const TBatchOptions& AOptions = {}) const;

  void SaveToStream(TStream& AStream) const;
  void LoadFromStream(TStream& AStream);
  void SaveToFile(const std::string& AFileName) const;
  void LoadFromFile(const std::string& AFileName);
  void ExprAsTreeView(TTreeView& ATreeView) const;

  // Virtual operations, in slot order; a derived evaluator may replace any.
  virtual void Expression(std::unique_ptr<TZExprNode>& ANode);
  virtual void Term(std::unique_ptr<TZExprNode>& ANode);
  virtual void Factor(std::unique_ptr<TZExprNode>& ANode, TOperator AOperator);
  virtual Variant AFunction(const TZExprNode& ANode);
  virtual bool Like(const std::string& AValue, const std::string& AMask);
  virtual bool Between(const Variant& AValue, const Variant& ALow, const Variant& AHigh);
  virtual std::string SubStr(const TZExprNode& ANode);
  virtual std::string InsertStr(const TZExprNode& ANode);
  virtual std::string AStr(const TZExprNode& ANode);
  virtual std::string Right(const TZExprNode& ANode);
  virtual std::string Space(const TZExprNode& ANode);
  virtual std::string AString(const TZExprNode& ANode);
  virtual std::string Stuff(const TZExprNode& ANode);
  virtual void Locate(const TZExprNode& ANode, Variant& AResult);
  virtual std::string Replicate(const TZExprNode& ANode);
  virtual int32_t Sign(const TZExprNode& ANode);
  virtual double ARound(const TZExprNode& ANode);
  virtual double ATruncate(const TZExprNode& ANode);
  virtual void FreeExprTree();
  virtual std::unique_ptr<TZExprNode> CreateExprNode(TExprType AType, const Variant& AValue);
  virtual Variant Calculate(const TZExprNode& ANode);
  virtual TPriority Priority(TOperator AOperator);

protected:
  void CreateExprTree();
  // Where the use of the text ended, from the tokenizer after a parse.
  int32_t FindUnusedPosition();
  // Raises while Evaluate or EvaluateColumns runs: a handler or a derived
  // operation must not free the tree being walked.
  void CheckNotEvaluating() const;

private:
  [[noreturn]] static void NoHandler();
  void SetBinding(const std::string& AName, TBinding::TKind AKind, const void* AValue);
  [[gnu::noinline]] void EvaluatePure();
  [[gnu::noinline]] void EvaluateProgram();
  [[gnu::noinline]] void EvaluateOtherwise();
  // Drops what was compiled from the tree and the bindings.
  void ForgetCompiled();
  // The plan of EvaluateColumns for the names and kinds of AColumns.
  std::shared_ptr<const TColumnPlan> ColumnPlan(const TColumns& AColumns) const;

  std::unique_ptr<TZParser> FParser;
  std::unique_ptr<TZExprNode> FExprTree;
  std::unique_ptr<TFlatProgram> FProgram;  // compiled from FExprTree on demand
  TOnGetParam FOnGetParam;
  TGetParamFunction FGetParamFunction = nullptr;  // FOnGetParam's target, if a plain function
  // The compiled program points into them, and goes with any change.
  std::unordered_map<std::string, TBinding> FBindings;
  TResult FResult;  // held in place: one allocation fewer per evaluator
  std::size_t FTextLengthLimit = DefaultTextLengthLimit;
  int32_t FUnusedPosition = 0;
  TPrecedence FPrecedence = pcTwoLevel;
  bool FEvaluating = false;
  // EvaluateColumns runs under way, on any thread: a derived operation
  // must not free the tree they walk either.
  mutable std::atomic<int32_t> FColumnRuns{0};
  // Plans of EvaluateColumns, one for each set of column kinds met lately;
  // compiled from FExprTree, they go with it as FProgram does.
  static constexpr std::size_t ColumnPlanCount = 4;
  mutable std::mutex FColumnPlansLock;
  mutable std::shared_ptr<const TColumnPlan> FColumnPlans[ColumnPlanCount];
};

// Whether AEvaluator is of a class derived from TZEvaluator, which may have
// replaced any of its virtual operations: then the engines that compile the
// tree step aside and the tree walk calls each operation.
inline bool IsDerived(const TZEvaluator& AEvaluator) { return typeid(AEvaluator) != typeid(TZEvaluator); }

// Design-time registration on the palette page "Tarvex".
void Register();

// "Unexpected text at position N: REST", N the evaluator's GetUnusedPosition()
// and REST its text from there, cut to 20 bytes as they stand (a host that
// shows it on one line escapes it); empty when the grammar used every token.
std::string UnusedTextMessage(const TZEvaluator& AEvaluator);

// Strict mode's comparison of the two readings. Under pcTwoLevel, when Text
// reads otherwise under pcStandard: the refusal's first line,
// `"TEXT" reads as READING` (READING the bracketed text); "" when the readings
// agree, under pcStandard, or without a tree.
std::string ReadsOtherwiseMessage(const TZEvaluator& AEvaluator);
// Its hint, `for STANDARD write those brackets` (STANDARD the text bracketed
// under pcStandard); each host adds how to choose the standard precedence.
std::string ReadsOtherwiseHint(const TZEvaluator& AEvaluator);

}  // namespace Ev
