/*
 * Reads variable values and NAME=VALUE assignments given as text. ParseAssignment finds and checks
 * the name, then hands the rest to ParseValue, which goes by a kind prefix such as int: or,
 * without a known one, by what the text looks like. Bad input is reported by throwing
 * std::invalid_argument.
 */
#include "values.h"

#include <algorithm>
#include <stdexcept>

namespace Tool {

namespace {

std::string Lower(std::string AText) { return Ev::LowerCase(AText); }

// Numbers on the command line are written with "." whatever the separator.
bool TryNumber(const std::string& AText, double& AValue) {
  // Works on a copy, so that the caller can still quote the text as it was given.
  std::string text = AText;
  const char sep = Ev::GetDecimalSeparator();
  if (sep != '.')
    for (char& c : text)
      if (c == '.') c = sep;
  return Ev::TryStrToFloat(text, AValue);
}

// Exact decimal text to Currency: sign, digits, at most four decimals.
Ev::Currency ParseCurrency(const std::string& AText) {
  const std::invalid_argument bad("not a currency value: " + AText);
  std::size_t i = 0;
  bool negative = false;
  if (i < AText.size() && (AText[i] == '-' || AText[i] == '+')) negative = AText[i++] == '-';
  // built toward its sign, so that the least value, one beyond the greatest, fits
  int64_t scaled = 0;
  // decimals is -1 until a separator is seen, then counts the digits after it; digits counts them
  // all.
  int decimals = -1, digits = 0;
  auto shift = [&](int ADigit) {
    if (__builtin_mul_overflow(scaled, 10, &scaled) ||
        __builtin_add_overflow(scaled, negative ? -ADigit : ADigit, &scaled))
      throw std::invalid_argument("currency value out of range: " + AText);
  };
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    // A second separator fails this test and is then refused as a non-digit.
    if ((c == '.' || c == Ev::GetDecimalSeparator()) && decimals < 0) {
      decimals = 0;
      continue;
    }
    // A fifth decimal is an error, not rounded away.
    if (c < '0' || c > '9' || decimals == 4) throw bad;
    shift(c - '0');
    ++digits;
    if (decimals >= 0) ++decimals;
  }
  // Catches an empty text, a lone sign and a lone separator.
  if (digits == 0) throw bad;
  // Pads to four decimals, as the scaled value counts ten-thousandths: "-1.5" has reached -15 with
  // one decimal, and three more shifts make it -15000. Padding can overflow too, and then throws
  // like a digit would.
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) shift(0);
  return Ev::Currency::FromScaled(scaled);
}

}  // namespace

TVarSpec ParseValue(const std::string& AText) {
  TVarSpec given;
  given.Source = AText;
  // The first colon splits, so str:a:b keeps a:b as its text.
  const std::size_t colon = AText.find(':');
  const std::string prefix = colon == std::string::npos ? "" : AText.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : AText.substr(colon + 1);
  if (prefix == "int") {
    int32_t n = 0;
    if (!Ev::TryStrToInt(rest, n)) throw std::invalid_argument("not an integer: " + rest);
    given.Value = Ev::VarFromInt(n);
  } else if (prefix == "double") {
    double x = 0;
    if (!TryNumber(rest, x)) throw std::invalid_argument("not a number: " + rest);
    given.Value = Ev::VarFromReal(x);
  } else if (prefix == "cur") {
    given.Value = Ev::VarFromCurr(ParseCurrency(rest));
  } else if (prefix == "str") {
    given.Value = Ev::VarFromLStr(rest);
  } else if (prefix == "bool") {
    const std::string b = Lower(rest);
    if (b != "true" && b != "false") throw std::invalid_argument("not a Boolean: " + rest);
    given.Value = Ev::VarFromBool(b == "true");
  } else if (prefix == "null" && rest.empty()) {
    given.Value = Ev::Null;
  } else if (prefix == "empty" && rest.empty()) {
    // No value is set; the flag tells the user of this entry to assign nothing.
    given.Assigns = false;
  } else {
    // Without a known prefix nothing is refused: the text is tried as null, a Boolean and a
    // number, and is otherwise a string. So 12 becomes a real, while int:12 gives an integer, and
    // null:x is a plain string.
    const std::string word = Lower(AText);
    double x = 0;
    if (word == "null") given.Value = Ev::Null;
    else if (word == "true" || word == "false") given.Value = Ev::VarFromBool(word == "true");
    else if (TryNumber(AText, x)) given.Value = Ev::VarFromReal(x);
    else given.Value = Ev::VarFromLStr(AText);
  }
  return given;
}

std::pair<std::string, TVarSpec> ParseAssignment(const std::string& AText) {
  // The first equals sign ends the name; later ones belong to the value.
  const std::size_t eq = AText.find('=');
  if (eq == std::string::npos || eq == 0) throw std::invalid_argument("expected NAME=VALUE, got '" + AText + "'");
  // "x = 5" and "@ x=5" are meant as x=5; blanks after the value stay (str:"a ")
  std::size_t begin = AText.find_first_not_of(' ');
  // begin is a valid index here, since the equals sign itself is not a blank.
  if (AText[begin] == '@') begin = AText.find_first_not_of(' ', begin + 1);
  const std::size_t end = AText.find_last_not_of(' ', eq - 1) + 1;
  // For "@ x = 5" begin is 2 and end is 3, which leaves "x". With only blanks or "@" before the
  // equals sign, begin is not below end and the name is empty.
  const std::string name = begin < end ? AText.substr(begin, end - begin) : "";
  if (name.empty()) throw std::invalid_argument("expected NAME=VALUE, got '" + AText + "'");
  // only a word can follow "@" in an expression
  const bool word = Ev::IsAlpha(static_cast<unsigned char>(name[0])) &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                      return Ev::IsAlpha(static_cast<unsigned char>(c)) || Ev::IsDigit(static_cast<unsigned char>(c));
                    });
  if (!word) throw std::invalid_argument("not a variable name: '" + name + "'");
  const std::size_t value = AText.find_first_not_of(' ', eq + 1);
  return {name, ParseValue(value == std::string::npos ? "" : AText.substr(value))};
}

}  // namespace Tool
