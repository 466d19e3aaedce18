// The evaluator behind the extension: one parsed text per call site, its
// variables bound to slots that the C side fills for each row.
#include "bridge.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <tarvex/tarvex.h>

// Two evaluators of one text: Typed has each variable bound by its column's
// kind, so that numbers are read as they are; a row that it cannot hold (a
// Null, a bigint beyond 32 bits) goes to Any, whose variables are Variants.
// Both give what one handler would, so the row's value is the same.
struct TvState {
  Ev::TZEvaluator Typed;
  std::unique_ptr<Ev::TZEvaluator> Any;  // made at the first row that needs it
  std::string Text;
  Ev::TPrecedence Precedence = Ev::pcTwoLevel;
  std::vector<std::string> Names;
  // one of each a variable, bound: never resized after the binding
  std::vector<TvKind> Kinds;  // what Typed reads; tvkText: from Slots
  std::vector<double> Doubles;
  std::vector<int32_t> Integers;
  std::unique_ptr<bool[]> Booleans;
  std::vector<Ev::Variant> Slots;
  Ev::Variant Value;  // eval's last value, which TvResult points into
  std::string Number;
  std::string Message;
  std::string Hint;
};

namespace {

// Runs AStep, turning whatever it throws into AFailure with the message kept
// in the state; storing the message may itself run out of memory.
template <typename TStep>
TvStatus Guarded(TvState& AState, TvStatus AFailure, TStep AStep) noexcept {
  try {
    try {
      return AStep();
    } catch (const Ev::Exception& e) {
      AState.Message = e.Message();
    } catch (const std::bad_alloc&) {
      AState.Message = "out of memory";
    } catch (const std::exception& e) {
      AState.Message = e.what();
    } catch (...) {
      AState.Message = "unknown error";
    }
  } catch (...) {
    AState.Message.clear();
  }
  return AFailure;
}

void Fill(Ev::Variant& ASlot, const TvValue& AValue) {
  switch (AValue.Kind) {
    case tvkNull: ASlot = Ev::Null; return;
    case tvkInteger: ASlot.SetInt(AValue.Integer); return;
    case tvkDouble: ASlot.SetDouble(AValue.Double); return;
    case tvkBoolean: ASlot.SetBool(AValue.Boolean != 0); return;
    case tvkText:
      // the slot's buffer is reused from row to row
      if (ASlot.Kind() == Ev::varString) ASlot.MutableStr().assign(AValue.Text, AValue.Length);
      else ASlot = Ev::Variant::MakeTextOf(Ev::varString, std::string_view(AValue.Text, AValue.Length));
      return;
  }
}

// The evaluator that computed the row.
const Ev::TZEvaluator& Evaluate(TvState& AState, const TvValue* AValues) {
  const std::size_t count = AState.Names.size();
  std::size_t i = 0;
  while (i < count && AValues[i].Kind == AState.Kinds[i]) ++i;
  if (i == count) {
    for (i = 0; i < count; ++i) {
      switch (AValues[i].Kind) {
        case tvkInteger: AState.Integers[i] = AValues[i].Integer; break;
        case tvkDouble: AState.Doubles[i] = AValues[i].Double; break;
        case tvkBoolean: AState.Booleans[i] = AValues[i].Boolean != 0; break;
        default: Fill(AState.Slots[i], AValues[i]); break;
      }
    }
    AState.Typed.Evaluate();
    return AState.Typed;
  }
  if (!AState.Any) {
    auto any = std::make_unique<Ev::TZEvaluator>();
    any->SetPrecedence(AState.Precedence);
    any->SetText(AState.Text);
    for (i = 0; i < count; ++i) any->Bind(AState.Names[i], &AState.Slots[i]);
    AState.Any = std::move(any);
  }
  for (i = 0; i < count; ++i) Fill(AState.Slots[i], AValues[i]);
  AState.Any->Evaluate();
  return *AState.Any;
}

// A finite number as the shortest text that reads back as it.
template <typename TReal>
void ShortestText(TReal AValue, std::string& AText) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr;
  AText.assign(buffer, end);
}

void ToResult(TvState& AState, TvResult& AResult) {
  const Ev::Variant& value = AState.Value;
  AResult = TvResult{tvrNumber, 0, nullptr, 0};
  double real = 0;
  switch (Ev::VarType(value)) {
    case Ev::varEmpty:
    case Ev::varNull:
      AResult.Kind = tvrNull;
      return;
    case Ev::varBoolean:
      AResult.Kind = tvrBoolean;
      AResult.Boolean = value.BoolValue();
      return;
    case Ev::varString:
    case Ev::varOleStr:
      AResult.Kind = tvrText;
      AResult.Text = value.StrValue().data();
      AResult.Length = value.StrValue().size();
      return;
    case Ev::varSmallint: AState.Number = std::to_string(value.SmallintValue()); break;
    case Ev::varInteger: AState.Number = std::to_string(value.IntValue()); break;
    case Ev::varByte: AState.Number = std::to_string(value.ByteValue()); break;
    case Ev::varSingle:
      real = value.SingleValue();
      if (std::isfinite(real)) ShortestText(value.SingleValue(), AState.Number);
      break;
    default:  // Double, and Currency, which no column gives
      real = Ev::VarToReal(value);
      if (std::isfinite(real)) ShortestText(real, AState.Number);
      break;
  }
  if (!std::isfinite(real)) {
    AResult.Kind = tvrNonFinite;
    AState.Number = std::isnan(real) ? "NaN" : real > 0 ? "Infinity" : "-Infinity";
  }
  AResult.Text = AState.Number.data();
  AResult.Length = AState.Number.size();
}

}  // namespace

extern "C" {

TvState* tv_create(void) { return new (std::nothrow) TvState; }

void tv_free(TvState* AState) { delete AState; }

TvStatus tv_prepare(TvState* AState, const char* AText, size_t ALength, TvPrecedence APrecedence) {
  AState->Hint.clear();
  return Guarded(*AState, tvsParseError, [&] {
    Ev::TZEvaluator& evaluator = AState->Typed;
    AState->Precedence = APrecedence == tvpStandard ? Ev::pcStandard : Ev::pcTwoLevel;
    AState->Text.assign(AText, ALength);
    evaluator.SetPrecedence(AState->Precedence);
    evaluator.SetText(AState->Text);
    if (std::string unused = Ev::UnusedTextMessage(evaluator); !unused.empty()) {
      AState->Message = Ev::EscapeControls(unused);  // on one line, as the tool writes it
      return tvsParseError;
    }
    evaluator.Check();
    if (std::string otherwise = Ev::ReadsOtherwiseMessage(evaluator); !otherwise.empty()) {
      AState->Message = std::move(otherwise);
      AState->Hint = Ev::ReadsOtherwiseHint(evaluator) + ", or SET tarvex.precedence = 'standard'";
      return tvsParseError;
    }
    AState->Names = evaluator.GetVariableNames();
    const std::size_t count = AState->Names.size();
    AState->Kinds.assign(count, tvkText);
    AState->Doubles.assign(count, 0);
    AState->Integers.assign(count, 0);
    AState->Booleans = std::make_unique<bool[]>(count);
    AState->Slots.assign(count, Ev::Null);
    return tvsOk;
  });
}

TvStatus tv_declare(TvState* AState, const TvKind* AKinds) {
  return Guarded(*AState, tvsEvalError, [&] {
    Ev::TZEvaluator& evaluator = AState->Typed;
    for (std::size_t i = 0; i < AState->Names.size(); ++i) {
      const std::string& name = AState->Names[i];
      AState->Kinds[i] = AKinds[i];
      switch (AKinds[i]) {
        case tvkInteger: evaluator.Bind(name, &AState->Integers[i]); break;
        case tvkDouble: evaluator.Bind(name, &AState->Doubles[i]); break;
        case tvkBoolean: evaluator.Bind(name, &AState->Booleans[i]); break;
        default:
          AState->Kinds[i] = tvkText;
          evaluator.Bind(name, &AState->Slots[i]);
          break;
      }
    }
    return tvsOk;
  });
}

int tv_variable_count(const TvState* AState) { return static_cast<int>(AState->Names.size()); }

const char* tv_variable_name(const TvState* AState, int AIndex, size_t* ALength) {
  const std::string& name = AState->Names[static_cast<std::size_t>(AIndex)];
  *ALength = name.size();
  return name.data();
}

TvStatus tv_match(TvState* AState, const TvValue* AValues, int* AResult) {
  return Guarded(*AState, tvsEvalError, [&] {
    const Ev::TZEvaluator& evaluator = Evaluate(*AState, AValues);
    const Ev::Variant& value = evaluator.GetResult().GetValue();
    if (Ev::VarType(value) == Ev::varBoolean) {
      *AResult = value.BoolValue() ? 1 : 0;
      return tvsOk;
    }
    AState->Message = Ev::FilterValueError(value);
    if (AState->Message.empty()) {  // Null, or Empty, which drops the row as --where does
      *AResult = -1;
      return tvsOk;
    }
    return tvsEvalError;
  });
}

TvStatus tv_eval(TvState* AState, const TvValue* AValues, TvResult* AResult) {
  return Guarded(*AState, tvsEvalError, [&] {
    AState->Value = Evaluate(*AState, AValues).GetResult().GetValue();
    ToResult(*AState, *AResult);
    return tvsOk;
  });
}

const char* tv_message(const TvState* AState) { return AState->Message.c_str(); }

const char* tv_hint(const TvState* AState) { return AState->Hint.empty() ? nullptr : AState->Hint.c_str(); }

}  // extern "C"
