// The extension module _tarvex: the Expression class over one TZEvaluator,
// and the runs over columns. The package tarvex (tarvex/__init__.py) builds
// on it with pandas frames, pickling and the Dask functions.
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tarvex/tarvex.h>

#include "frames.h"
#include "rows.h"
#include "values.h"

namespace TarvexPy {

namespace {

// The exception classes of tarvex/_errors.py, held for the process's life.
struct TErrors {
  py::handle Error, ParseError, EvaluationError;
};
TErrors& Errors() {
  static TErrors errors = [] {
    py::module_ module = py::module_::import("tarvex._errors");
    return TErrors{Keep(module.attr("Error")), Keep(module.attr("ParseError")),
                   Keep(module.attr("EvaluationError"))};
  }();
  return errors;
}

template <typename... TArgs>
[[noreturn]] void Raise(py::handle AType, TArgs&&... AArgs) {
  const py::object error = AType(std::forward<TArgs>(AArgs)...);
  PyErr_SetObject(AType.ptr(), error.ptr());
  throw py::error_already_set();
}

Ev::TMemoryStream StreamOf(const std::string& ABytes) {
  Ev::TMemoryStream stream;
  stream.WriteBuffer(ABytes.data(), static_cast<int32_t>(ABytes.size()));
  stream.SetPosition(0);
  return stream;
}

// What one evaluate call asks its variables from: a dict, another mapping
// (after the keywords, when there are some), or a callable.
struct TSource {
  PyObject* Dict = nullptr;
  PyObject* Mapping = nullptr;
  PyObject* Callable = nullptr;
};

class TExpression {
public:
  TExpression(py::handle AText, bool AStrict, const std::string& APrecedence) {
    const std::string text = TextOf(AText);
    FEvaluator.SetPrecedence(PrecedenceOf(APrecedence));
    try {
      FEvaluator.SetText(text);
    } catch (const Ev::Exception& e) {
      Raise(Errors().ParseError, TextToPy(e.Message()), FEvaluator.GetCursor());
    }
    if (AStrict) {
      // the message as the tool writes it, on one line
      if (FEvaluator.GetUnusedPosition() > 0)
        Raise(Errors().ParseError, TextToPy(Ev::EscapeControls(Ev::UnusedTextMessage(FEvaluator))),
              FEvaluator.GetUnusedPosition());
      // a missing operand fails here, not on every row
      Check();
      // a reading no single token stands for: position 0
      if (const std::string reading = Ev::ReadsOtherwiseMessage(FEvaluator); !reading.empty())
        Raise(Errors().ParseError,
              TextToPy(Ev::EscapeControls(reading + "; " + Ev::ReadsOtherwiseHint(FEvaluator) +
                                          ", or pass precedence=\"standard\"")),
              0);
    }
    Prepare();
  }
  TExpression(const TExpression&) = delete;
  TExpression& operator=(const TExpression&) = delete;

  py::object Evaluate(const py::args& AArgs, const py::kwargs& AKeywords) {
    TSource source;
    if (AArgs.size() > 1) throw py::type_error("evaluate() takes at most one positional argument");
    if (AArgs.size() == 0) {
      source.Dict = AKeywords.ptr();
    } else if (PyDict_CheckExact(AArgs[0].ptr()) && AKeywords.empty()) {
      source.Dict = AArgs[0].ptr();
    } else if (PyCallable_Check(AArgs[0].ptr())) {
      if (!AKeywords.empty()) throw py::type_error("evaluate() takes keywords or a callable, not both");
      source.Callable = AArgs[0].ptr();
    } else if (py::hasattr(AArgs[0], "keys") && py::hasattr(AArgs[0], "__getitem__")) {
      // Asked through its own __getitem__, as a defaultdict or a Counter answers; keywords first.
      source.Mapping = AArgs[0].ptr();
      if (!AKeywords.empty()) source.Dict = AKeywords.ptr();
    } else {
      throw py::type_error("evaluate() takes a mapping or a callable");
    }

    // One thread at a time: a handler written in Python lets other threads
    // run, and two evaluations may not interleave on one evaluator. The
    // thread that holds it may evaluate again from a handler.
    std::unique_lock<std::recursive_mutex> lock(FEvaluating, std::try_to_lock);
    if (!lock.owns_lock()) {
      py::gil_scoped_release release;
      lock.lock();
    }
    // A handler may evaluate this expression again: each call keeps its own source.
    struct TRestore {
      const TSource*& Slot;
      const TSource* Before;
      ~TRestore() { Slot = Before; }
    } restore{FSource, FSource};
    FSource = &source;
    try {
      FEvaluator.Evaluate();
    } catch (const Ev::Exception& e) {
      Raise(Errors().EvaluationError, TextToPy(e.Message()));
    }
    return FromVariant(FEvaluator.GetResult().GetValue());
  }

  py::list Variables() const {
    py::list names;
    for (const auto& name : FNames) names.append(name.second);
    return names;
  }
  py::str Text() const { return TextToPy(FEvaluator.GetText()); }
  py::str Brackets() const { return TextToPy(FEvaluator.GetBracketedText()); }
  const char* Precedence() const { return FEvaluator.GetPrecedence() == Ev::pcStandard ? "standard" : "two-level"; }

  // Check() of the tree, as ParseError at position 0; nothing without a tree.
  void Check() const {
    if (!FEvaluator.GetExprTree()) return;
    try {
      FEvaluator.Check();
    } catch (const Ev::Exception& e) {
      Raise(Errors().ParseError, TextToPy(e.Message()), 0);
    }
  }

  // Two blanks a level; past IndentLevels the indent stays and the line
  // names its level, so that the text grows with the tree, not with the
  // square of its depth (10,000 nested signs made 200 MB of blanks).
  py::str Tree() const {
    constexpr int32_t IndentLevels = 100;
    Ev::TTreeView view;
    FEvaluator.ExprAsTreeView(view);
    std::string lines;
    for (const Ev::TTreeNode* item : view.GetItems().GetAll()) {
      if (!lines.empty()) lines += '\n';
      const int32_t level = item->GetLevel();
      lines.append(static_cast<std::size_t>(std::min(level, IndentLevels)) * 2, ' ');
      if (level > IndentLevels) lines += "(level " + std::to_string(level) + ") ";
      lines += item->GetText();
    }
    return TextToPy(lines);
  }

  py::bytes Save() const {
    Ev::TMemoryStream stream;
    FEvaluator.SaveToStream(stream);
    const std::vector<uint8_t>& data = stream.GetData();
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
  }

  // For Expression.load, on an expression made from the empty text.
  void Load(py::handle AData) {
    if (FEvaluator.GetExprTree() || !FEvaluator.GetText().empty() || FColumnsEvaluator)
      throw py::value_error("a tree loads only into a new, empty expression");
    Ev::TMemoryStream stream = StreamOf(TextOf(AData));
    FEvaluator.LoadFromStream(stream);
    Prepare();
  }

  bool HasTree() const { return FEvaluator.GetExprTree() != nullptr; }

  // AColumns: (name, values, nulls) for each column the frame has of those
  // the expression reads. The engine runs without the GIL, on its own copy
  // of the tree, so that evaluate calls from other threads meanwhile cannot
  // touch what it reads. ASelected: the TRUE mask in place of the values.
  py::array Run(const std::vector<py::tuple>& AColumns, int64_t ARows, int AThreads, bool AStop, bool ASelected) {
    if (AThreads < 0) throw py::value_error("threads must be 0 (all cores) or more");
    TFrame frame(ARows);
    for (const py::tuple& column : AColumns)
      frame.Add(column[0].cast<std::string>(), column[1].cast<py::array>(), column[2]);
    if (!FColumnsEvaluator) {
      // kept only once the copy is made: a tree too deep to save stays refused
      // with its own message on every call
      auto copy = std::make_unique<Ev::TZEvaluator>();
      if (FEvaluator.GetExprTree()) {
        Ev::TMemoryStream stream;
        FEvaluator.SaveToStream(stream);
        stream.SetPosition(0);
        copy->LoadFromStream(stream);
      }
      FColumnsEvaluator = std::move(copy);
    }
    // The last run's result, when no other thread has it: a fresh one of a
    // million rows costs the engine more in page faults than a simple
    // expression costs to compute.
    TSpare result(FSpare);
    Ev::TBatchOptions options;
    options.Threads = AThreads;
    options.StopAtFirstError = AStop;
    options.NanIsNull = true;  // NumPy's and pandas' missing float
    try {
      py::gil_scoped_release release;
      FColumnsEvaluator->EvaluateColumns(frame.GetColumns(), *result, options);
    } catch (const Ev::Exception& e) {
      Raise(Errors().EvaluationError, TextToPy(e.Message()));
    }
    const std::vector<Ev::TRowError>& errors = result->GetErrors();
    if (AStop && ASelected && result->GetKind() != Ev::ckBoolean) {
      // a filter's value is TRUE, FALSE or NULL; any other is its row's error.
      // Of one kind but Boolean, the first row with a value is the first error.
      const int64_t end = errors.empty() ? ARows : errors.front().Row;
      const bool mixed = result->GetKind() == Ev::ckVariant;
      for (int64_t row = 0; row < end; ++row)
        if (mixed || result->HasValue(row))
          if (std::string message = Ev::FilterValueError(result->GetValue(row)); !message.empty())
            Raise(Errors().EvaluationError, TextToPy(message), row);
    }
    if (AStop && !errors.empty()) Raise(Errors().EvaluationError, TextToPy(errors.front().Message), errors.front().Row);
    if (ASelected) return SelectedMask(*result);
    return ValuesToArray(*result);
  }

private:
  static Ev::TPrecedence PrecedenceOf(const std::string& AName) {
    if (AName == "two-level") return Ev::pcTwoLevel;
    if (AName == "standard") return Ev::pcStandard;
    throw py::value_error("precedence must be 'two-level' or 'standard', not '" + AName + "'");
  }

  // Taken from and handed back to the expression with the GIL held.
  class TSpare {
  public:
    explicit TSpare(std::unique_ptr<Ev::TBatchResult>& AHome)
        : FHome(AHome), FResult(AHome ? std::move(AHome) : std::make_unique<Ev::TBatchResult>()) {}
    ~TSpare() { FHome = std::move(FResult); }
    Ev::TBatchResult& operator*() const { return *FResult; }
    Ev::TBatchResult* operator->() const { return FResult.get(); }

  private:
    std::unique_ptr<Ev::TBatchResult>& FHome;
    std::unique_ptr<Ev::TBatchResult> FResult;
  };

  // The handler asks the current call's source; names go to Python as the
  // interned strings kept here, so that a dict finds them by identity.
  void Prepare() {
    FNames.clear();
    for (const std::string& name : FEvaluator.GetVariableNames()) {
      py::str text = TextToPy(name);
      PyUnicode_InternInPlace(&text.ptr());
      FNames.emplace_back(name, std::move(text));
    }
    FEvaluator.SetOnGetParam([this](const std::string& AName, Ev::Variant& AValue) { Answer(AName, AValue); });
  }

  py::object NameOf(const std::string& AName) const {
    for (const auto& name : FNames)
      if (name.first == AName) return name.second;
    return TextToPy(AName);
  }

  // A missing key leaves the variable Empty: "No value for variable ... was given."
  void Answer(const std::string& AName, Ev::Variant& AValue) const {
    const py::object name = NameOf(AName);
    py::object value;
    PyObject* found = nullptr;
    if (FSource->Dict) {
      found = PyDict_GetItemWithError(FSource->Dict, name.ptr());
      if (!found && PyErr_Occurred()) throw py::error_already_set();
      if (!found && !FSource->Mapping) return;
    }
    if (found) {
      value = py::reinterpret_borrow<py::object>(found);
    } else if (FSource->Mapping) {
      PyObject* item = PyObject_GetItem(FSource->Mapping, name.ptr());
      if (!item) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
        return;
      }
      value = py::reinterpret_steal<py::object>(item);
    } else {
      value = py::reinterpret_borrow<py::object>(FSource->Callable)(name);
    }
    AValue = ToVariant(value, "variable", AName);
  }

  Ev::TZEvaluator FEvaluator;
  std::unique_ptr<Ev::TZEvaluator> FColumnsEvaluator;  // made on the first run, then only read
  std::unique_ptr<Ev::TBatchResult> FSpare;
  std::vector<std::pair<std::string, py::str>> FNames;
  const TSource* FSource = nullptr;
  std::recursive_mutex FEvaluating;
};

}  // namespace

}  // namespace TarvexPy

PYBIND11_MODULE(_tarvex, m) {
  namespace py = pybind11;
  using namespace TarvexPy;
  m.doc() = "tarvex: expressions written as text, evaluated over values and columns";

  py::register_exception_translator([](std::exception_ptr AFailure) {
    try {
      if (AFailure) std::rethrow_exception(AFailure);
    } catch (const Ev::Exception& e) {
      const py::object error = Errors().Error(TextToPy(e.Message()));
      PyErr_SetObject(Errors().Error.ptr(), error.ptr());
    }
  });

  py::class_<TExpression>(m, "Expression")
      .def(py::init<py::handle, bool, const std::string&>(), py::arg("text"), py::arg("strict") = true,
           py::arg("precedence") = "two-level")
      .def("evaluate", &TExpression::Evaluate)
      .def_property_readonly("variables", &TExpression::Variables)
      .def_property_readonly("text", &TExpression::Text)
      .def_property_readonly("brackets", &TExpression::Brackets)
      .def_property_readonly("precedence", &TExpression::Precedence)
      .def("_check", &TExpression::Check)
      .def("tree", &TExpression::Tree)
      .def("save", &TExpression::Save)
      .def("_load", &TExpression::Load)
      .def("_has_tree", &TExpression::HasTree)
      .def("_run", &TExpression::Run);
  m.def("_take_rows", &TakeRows, py::arg("mask"), py::arg("sources"));
}
