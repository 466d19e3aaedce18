// Filters records with a user-written expression: each record answers the
// variables of the expression while it is the current one.
//
//   filter_records ["(@price * @qty > 100) AND (@category LIKE 't%')"]
#include <tarvex/tarvex.h>

#include <iostream>
#include <string>
#include <vector>

struct Item {
  std::string Name;
  std::string Category;
  double Price;
  int Qty;
};

int main(int argc, char** argv) {
  const std::vector<Item> items = {
      {"hammer", "tools", 12.5, 10}, {"nails", "tools", 0.02, 1000},
      {"saw", "tools", 24.0, 3},     {"apple", "food", 0.4, 500},
      {"drill", "tools", 89.0, 2},   {"bread", "food", 2.2, 40},
  };
  const std::string filter =
      argc > 1 ? argv[1] : "(@price * @qty > 100) AND (@category LIKE 't%')";

  Ev::TZEvaluator evaluator;
  const Item* current = nullptr;
  evaluator.SetOnGetParam([&current](const std::string& AName, Ev::Variant& AValue) {
    if (AName == "name") AValue = Ev::VarFromLStr(current->Name);
    else if (AName == "category") AValue = Ev::VarFromLStr(current->Category);
    else if (AName == "price") AValue = Ev::VarFromReal(current->Price);
    else if (AName == "qty") AValue = Ev::VarFromInt(current->Qty);
    // any other name stays Empty: the evaluator reports it
  });

  try {
    evaluator.SetText(filter);  // parsed once
    // The grammar stops where it cannot go on: text after that is a mistake.
    if (const int32_t at = evaluator.GetUnusedPosition())
      throw Ev::Exception("unexpected text at position " + std::to_string(at) + ": " + filter.substr(at - 1));
    evaluator.Check();  // wrong argument counts and missing operands, before any record
    // Every operator but + and - binds alike, left to right: a text that SQL
    // would read otherwise is refused rather than answered wrongly.
    if (const std::string reading = Ev::ReadsOtherwiseMessage(evaluator); !reading.empty())
      throw Ev::Exception(reading + "; " + Ev::ReadsOtherwiseHint(evaluator));
    int matches = 0;
    for (const Item& item : items) {
      current = &item;
      evaluator.Evaluate();  // variables asked afresh for every record
      const Ev::Variant& value = evaluator.GetResult().GetValue();
      // TRUE keeps the record, FALSE and NULL drop it, anything else is no filter
      if (const std::string error = Ev::FilterValueError(value); !error.empty()) {
        std::cerr << "filter failed for " << item.Name << ": " << error
                  << "; a filter compares its value, as in \"(" << filter << ") > 100\"\n";
        return 1;
      }
      if (value.IsPlain(Ev::varBoolean) && value.BoolValue()) {
        std::cout << item.Name << '\n';
        ++matches;
      }
    }
    std::cout << matches << " of " << items.size() << " records match\n";
  } catch (const Ev::Exception& e) {
    std::cerr << "filter failed: " << e.Message() << '\n';
    return 1;
  }
  return 0;
}
