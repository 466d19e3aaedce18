// TZParser: a pull tokenizer. Each NextToken reads one token into the
// fields; the grammar reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarvex/core/vocabulary.h"
#include "tarvex/lexer/comments.h"

namespace Ev {

class TZEvaluator;

class TZParser {
public:
  TZParser();
  virtual ~TZParser();
  TZParser(const TZParser&) = delete;
  TZParser& operator=(const TZParser&) = delete;

  void SetText(const std::string& AText);
  std::string GetText() const;
  void Reset();
  void NextToken();
  void CheckState() {
    FBof = FCursor <= 1;
    FEof = static_cast<int64_t>(FCursor) >= static_cast<int64_t>(FText.size());
  }

  // Read access for the grammar, the evaluator and tests.
  int32_t Cursor() const { return FCursor; }
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  const std::string& WorkText() const { return FText; }  // source plus its blank
  const std::string& Token() const { return FToken; }
  TTokenType TokenType() const { return FTokenType; }
  double Number() const { return FNumber; }
  const std::string& LastToken() const { return FLastToken; }
  TTokenType LastTokenType() const { return FLastTokenType; }
  int32_t BracketLevel() const { return FBracketLevel; }
  // 1-based position of the current token's first byte; 0 before the first.
  int32_t TokenStart() const { return FTokenStart; }
  // NextToken was called at the end: the last token has been passed.
  bool PassedEnd() const { return FPassedEnd; }
  TZComments& Comments() { return FComments; }

  // What reading on changes, so that a look ahead can be undone.
  struct TState {
    int32_t Cursor, BracketLevel, TokenStart;
    bool Eof, Bof, PassedEnd;
    std::string Token, LastToken;
    TTokenType TokenType, LastTokenType;
    double Number;
  };
  TState SaveState() const;
  void RestoreState(const TState& AState);

protected:
  // Virtual operations, in slot order.
  virtual void Int_Next();
  virtual void Int_First();
  virtual void Int_NextToken();
  virtual void ClearToken();
  virtual bool IsOperator();
  virtual bool IsSpecialOperator();
  virtual bool IsWord();
  virtual bool IsVariable();
  virtual bool IsVariableToken();
  virtual bool IsFunction();
  virtual bool IsNumber();
  virtual bool IsSignedNumber();
  virtual bool IsString();
  virtual bool IsSymbol();
  virtual bool IsComment(int32_t& AIndex);
  virtual std::string GetOperator();
  virtual std::string GetSpecialOperator();
  virtual std::string GetWord();
  virtual std::string GetNumber(TCountSys ABase);
  virtual std::string GetString(char AQuote);
  virtual std::string GetComment(int32_t AIndex);
  virtual void GetTokenType();
  virtual void InitComments();

  int32_t FCursor = 1;
  bool FEof = false;
  bool FBof = false;
  std::string FText;
  std::string FToken;
  TTokenType FTokenType = tkUnknown;
  bool FStringToken = false;
  bool FCommentToken = false;
  TZComments FComments;
  double FNumber = 0;
  std::string FLastToken;
  TTokenType FLastTokenType = tkUnknown;
  int32_t FBracketLevel = 0;

private:
  // The bodies of NextToken, Int_NextToken and GetTokenType; ADirect calls
  // this class's operations without the virtual table.
  template <bool ADirect> void ReadToken();
  template <bool ADirect> void ScanToken();
  template <bool ADirect> void ClassifyToken();
  // What GetOperator, GetWord and GetNumber read, as a view of the source.
  std::string_view ReadOperatorText();
  std::string_view ReadWordText();
  std::string_view ReadNumberText(TCountSys ABase);
  bool FDirect = false;  // a plain TZParser, as Reset found it
  bool FQuotedVariable = false;  // the token being scanned is @"name" or @'name'
  bool FPassedEnd = false;
  int32_t FTokenStart = 0;

  // The saved-tree loader replaces FText without a reset.
  friend class TZEvaluator;
};

}  // namespace Ev
