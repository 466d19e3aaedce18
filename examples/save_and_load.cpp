// Saves a parsed expression to a file, loads it into a second evaluator
// without parsing, and evaluates the loaded tree.
#include <tarvex/tarvex.h>

#include <filesystem>
#include <iostream>

int main() {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "tarvex_example_discount.tvx";
  int status = 0;
  try {
    Ev::TZEvaluator writer;
    writer.SetText("ROUND(@amount * 0.9, 2)");
    writer.SaveToFile(file.string());

    Ev::TZEvaluator reader;
    reader.LoadFromFile(file.string());
    reader.SetOnGetParam([](const std::string&, Ev::Variant& AValue) {
      AValue = Ev::VarFromReal(123.45);
    });
    reader.Evaluate();
    std::cout << reader.GetText() << " = " << reader.GetResult().AsString() << '\n';
  } catch (const Ev::Exception& e) {
    std::cerr << "saving or loading " << file << " failed: " << e.Message() << '\n';
    status = 1;
  }
  std::filesystem::remove(file);
  return status;
}
