// Texts and the outline of the items ExprAsTreeView gives for them: one
// caption a line, two blanks of indent per level. Shared by the tests of
// every tree-view control. The numbers need '.' as the decimal separator.
#pragma once

namespace Ev {

struct TTreeViewCase {
  const char* Text;
  const char* Outline;
};

inline constexpr TTreeViewCase TreeViewCases[] = {
  {"'a' + @b",
   "Operator Value: opPLUS\n"
   "  String Value: a\n"
   "  Variable Value: b\n"},
  {"TRIM(@s)",
   "Function Value: fuTrim\n"
   "  Variable Value: s\n"},
  {"NULL", "Word Constant Value: \n"},
  {"TRUE OR FALSE",
   "Operator Value: opOR\n"
   "  Word Constant Value: TRUE\n"
   "  Word Constant Value: FALSE\n"},
  {"2.5 * $10 - 3",
   "Operator Value: opMINUS\n"
   "  Operator Value: opMULT\n"
   "    Constant Value: 2.5\n"
   "    Constant Value: 16\n"
   "  Constant Value: 3\n"},
  {"@x IN (1, 'two') AND SUBSTR(@s, 1, LENGTH(@t)) LIKE 'a%'",
   "Operator Value: opLIKE\n"
   "  Operator Value: opAND\n"
   "    Operator Value: opIN\n"
   "      Variable Value: x\n"
   "      Constant Value: 1\n"
   "      String Value: two\n"
   "    Function Value: fuSubStr\n"
   "      Variable Value: s\n"
   "      Constant Value: 1\n"
   "      Function Value: fuLength\n"
   "        Variable Value: t\n"
   "  String Value: a%\n"},
  // UTF-8 text, its bytes as they stand
  {"UPPER('Grüße ✓') = @name",
   "Operator Value: opEQ\n"
   "  Function Value: fuUpper\n"
   "    String Value: Grüße ✓\n"
   "  Variable Value: name\n"},
};

}  // namespace Ev
