// ctlsearchdlg.cpp: the Search dialog and the query it builds
// (ctldialogs.h).
#include <string>
#include <vector>

#include "control/shell/ctldialogs.h"
#include "control/shell/ctldlgutil.h"
#include "control/client/enginput.h"
#include "platform/window/pwinput.h"

namespace {

// Control ids inside the dialog template. SearchProc compares the low word of a command's wParam
// with these, so they have to match the template.
constexpr uint32_t kSearchFor = 324, kRemove = 326, kWhat = 306, kTest = 308, kValue = 311,
                   kAttribute = 318;
// Counted in UTF-16 units; longer input is cut to this length on OK, not refused.
constexpr size_t kValueMaxUnits = 1023;

// Kinds of the first list, tests of the second.
enum What : int32_t { kInfo, kId, kName, kTip, kAttr, kText };
// The list position of the selected text is used directly as a What value, so this order has to
// follow the enum.
const char16_t* const kWhatTexts[] = {u"Object info", u"Object ID",        u"Object name",
                                      u"Object tip",  u"Object attribute", u"Text"};
const char16_t kEqual[] = u"is equal to", kNotEqual[] = u"is not equal to", kContains[] = u"contains",
               kExists[] = u"exists", kExistsNot[] = u"exists not";

// The position of a test in the returned list is its number everywhere else: NeedsValue and the
// pattern tables in CTL_SearchQuery index by it. For example, "contains" is 1 for kName but 2 for
// kTip. Reordering or inserting a test means changing all three places.
std::vector<const char16_t*> Tests(int32_t what) {
  switch (what) {
    case kInfo: return {kExists};
    case kId: return {kEqual, kContains};
    case kName: return {kEqual, kContains, kExists, kExistsNot};
    case kTip: return {kEqual, kNotEqual, kContains, kExists, kExistsNot};
    default: return {kEqual, kNotEqual, kContains};
  }
}

// The state of one dialog run. It lives on the stack of CTL_RunSearch and the dialog holds only a
// pointer to it, so it is valid just for the length of the CTL_DialogBox call.
struct Run {
  int32_t what = 0, test = 0;
  std::u16string attribute;
  bool remove = false;
  std::u16string query;
};

// Whether the value field is wanted: not for "exists" tests.
bool NeedsValue(int32_t what, int32_t test) {
  if (what == kInfo) return false;
  if (what == kName) return test != 2 && test != 3;
  if (what == kTip) return test != 3 && test != 4;
  return true;
}

// Rebuilds everything that depends on the chosen kind. The test list is emptied first, since its
// entries differ by kind, and the test goes back to 0 because an old index could mean another test
// or none in the new list.
void FillTests(PW_Window dialog, Run* run) {
  const PW_Window tests = PW_GetDlgItem(dialog, kTest);
  PW_SendMessage(tests, PCB_RESETCONTENT, 0, 0);
  PW_ShowWindow(PW_GetDlgItem(dialog, kValue), true);
  PW_ShowWindow(PW_GetDlgItem(dialog, kAttribute), false);
  if (run->what == kAttr) {
    std::u16string name;
    // Choosing the attribute kind asks for the attribute's name at once in a second dialog. If
    // that is cancelled, the name from an earlier choice is dropped and its field stays hidden.
    if (CTL_RunGet1String(dialog, nullptr, nullptr, &name)) {
      run->attribute = name;
      OSD_SetDlgItemText(dialog, kAttribute, name);
      PW_ShowWindow(PW_GetDlgItem(dialog, kAttribute), true);
    } else {
      run->attribute.clear();
    }
  }
  for (const char16_t* t : Tests(run->what))
    PW_SendMessage(tests, PCB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
  PW_SendMessage(tests, PCB_SETCURSEL, 0, 0);
  run->test = 0;
  PW_ShowWindow(PW_GetDlgItem(dialog, kValue), NeedsValue(run->what, 0));
}

// Removing highlights needs no search terms, so the kind, test and value fields are disabled, not
// cleared: switching back finds the earlier choices intact.
void SetMode(PW_Window dialog, Run* run, bool remove) {
  run->remove = remove;
  OSD_SetDlgCheck(dialog, kSearchFor, !remove);
  OSD_SetDlgCheck(dialog, kRemove, remove);
  for (uint32_t id : {kWhat, kTest, kValue}) PW_EnableWindow(PW_GetDlgItem(dialog, id), !remove);
}

intptr_t SearchProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* run = reinterpret_cast<Run*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG: {
      // The pointer is stored before anything else; later messages get their Run from the user
      // data.
      PW_SetUserData(dialog, lParam);
      run = reinterpret_cast<Run*>(lParam);
      SetMode(dialog, run, false);
      const PW_Window what = PW_GetDlgItem(dialog, kWhat);
      for (const char16_t* t : kWhatTexts)
        PW_SendMessage(what, PCB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
      PW_SendMessage(what, PCB_SETCURSEL, 0, 0);
      FillTests(dialog, run);
      return 1;
    }
    case PWM_COMMAND: {
      // Commands that arrive before PWM_INITDIALOG has stored the Run are ignored.
      if (!run) return 0;
      const uint32_t id = wParam & 0xFFFF, code = static_cast<uint32_t>(wParam >> 16);
      if ((id == kWhat || id == kTest) && code == PCBN_SELCHANGE) {
        // The list reports a negative index when nothing is selected; that is taken as the first
        // entry below.
        const int32_t sel = static_cast<int32_t>(PW_SendMessage(PW_GetDlgItem(dialog, id), PCB_GETCURSEL, 0, 0));
        if (id == kWhat) {
          run->what = sel < 0 ? 0 : sel;
          FillTests(dialog, run);
        } else {
          run->test = sel < 0 ? 0 : sel;
          PW_ShowWindow(PW_GetDlgItem(dialog, kValue), NeedsValue(run->what, run->test));
        }
        return 1;
      }
      if (code != PBN_CLICKED) return 0;
      if (id == kSearchFor || id == kRemove) {
        SetMode(dialog, run, id == kRemove);
        return 1;
      }
      if (id == PW_IDOK) {
        const std::u16string value = OSD_DlgItemText(dialog, kValue).substr(0, kValueMaxUnits);
        // The query is built while the dialog still exists, because the value is read from its
        // field. Cancel leaves it empty.
        run->query = run->remove ? std::u16string(kCtlClearHighlightQuery)
                                 : CTL_SearchQuery(run->what, run->test, value, run->attribute);
        PW_EndDialog(dialog, PW_IDOK);
        return 1;
      }
      if (id == PW_IDCANCEL) {
        PW_EndDialog(dialog, PW_IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Puts a in place of the first %s and, if given, b in place of the next. A pattern without %s,
// such as those for the "exists" tests, comes back unchanged.
std::u16string Fill(std::u16string pattern, const std::u16string& a, const std::u16string* b = nullptr) {
  const size_t at = pattern.find(u"%s");
  if (at == std::u16string::npos) return pattern;
  pattern.replace(at, 2, a);
  if (b) {
    // The second search starts behind the inserted text, so a %s typed by the user as part of a is
    // not taken for the second placeholder.
    const size_t next = pattern.find(u"%s", at + a.size());
    if (next != std::u16string::npos) pattern.replace(next, 2, *b);
  }
  return pattern;
}

}  // namespace

// Turns a kind and test number into a query; a pair without a pattern gives an empty string. Kind
// kText, test 2 and value "bolt" give "#qoreval(text_cont=bolt" from the table, then
// "#qoreval(text_cont=bolt,zoom+newHighlight)" at the end.
std::u16string CTL_SearchQuery(int32_t what, int32_t test, const std::u16string& v,
                               const std::u16string& a) {
  std::u16string q;
  switch (what) {
    case kInfo: q = test == 0 ? u"#qoreval(obj_ex" : u""; break;
    case kId:
      if (test == 0) q = Fill(u"#id(%s)", v);
      if (test == 1) q = Fill(u"#qoreval(id_cont=%s", v);
      break;
    case kName: {
      const char16_t* const p[] = {u"#name(%s)", u"#qoreval(name_cont=%s", u"#qoreval(name_ex",
                                   u"#qoreval(name_nex"};
      if (test >= 0 && test < 4) q = Fill(p[test], v);
      break;
    }
    case kTip: {
      const char16_t* const p[] = {u"#qoreval(tip_eq=%s", u"#qoreval(tip_neq=%s", u"#qoreval(tip_cont=%s",
                                   u"#qoreval(tip_ex", u"#qoreval(tip_nex"};
      if (test >= 0 && test < 5) q = Fill(p[test], v);
      break;
    }
    case kAttr: {
      const char16_t* const p[] = {u"#qoreval(attr_eq=%s,cont=%s", u"#qoreval(attr_neq=%s,cont=%s",
                                   u"#qoreval(attr_cont=%s,cont=%s"};
      // Here the attribute name comes first and the value second: "part" and "12" with test 0 give
      // "attr_eq=part,cont=12".
      if (test >= 0 && test < 3) q = Fill(p[test], a, &v);
      break;
    }
    case kText: {
      const char16_t* const p[] = {u"#qoreval(text_eq=%s", u"#qoreval(text_neq=%s", u"#qoreval(text_cont=%s"};
      if (test >= 0 && test < 3) q = Fill(p[test], v);
      break;
    }
    default: break;
  }
  // The qoreval patterns are left open in the tables and get their common ending and bracket here.
  // Direct forms such as "#id(A1)" are already complete.
  if (q.find(u"qoreval", 1) != std::u16string::npos) q += u",zoom+newHighlight)";
  return q;
}

// Returns false on cancel and also when no query came out; the caller's string is then untouched.
bool CTL_RunSearch(uint32_t owner, std::u16string* query) {
  Run run;
  if (CTL_DialogBox(kCtlDlgSearch, owner, SearchProc, reinterpret_cast<intptr_t>(&run)) != PW_IDOK ||
      run.query.empty())
    return false;
  if (query) *query = run.query;
  return true;
}

bool CTL_ShowSearch(EngConnection* conn, uint32_t owner) {
  std::u16string query;
  // The connection is checked first, so without one the dialog does not appear at all.
  if (!conn || !CTL_RunSearch(owner, &query)) return false;
  return EngCmd_SetHighlight(conn, query.c_str(), EngColor{255, 0, 0});
}
