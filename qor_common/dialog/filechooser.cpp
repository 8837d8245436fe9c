// filechooser.cpp: the file chooser (choosers.h).
//
// The folder shown is always one the person opened from the list (or the
// one the program started in); the typed name is a plain name in it. The
// file system is read through std::filesystem with its error codes, so a
// folder that cannot be read shows empty rather than failing the dialog;
// names that are not valid UTF-8 cannot be shown or chosen faithfully and
// are left out.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "qor_common/dialog/choosers.h"
#include "qor_common/dialog/dlgbox.h"
#include "qor_common/strings/oscharset.h"
#include "platform/window/pwinput.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFolderName = 901, kList = 902, kName = 903, kFilter = 904;

// Folds only A to Z, so other letters, such as accented ones, match only in the same case.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// '*' any run, '?' one unit; ASCII case ignored.
bool Match(const char16_t* p, const char16_t* pe, const char16_t* s, const char16_t* se) {
  // After a mismatch only the latest '*' is retried, its run grown by one unit, so no recursion is
  // needed. With "*.txt" on "a.b.txt" the run grows from empty to "a", fails at 'b' against 't',
  // grows on to "a.b", and then ".txt" fits.
  const char16_t *star = nullptr, *resume = nullptr;
  while (s < se) {
    if (p < pe && (*p == u'?' || Lower(*p) == Lower(*s))) {
      ++p;
      ++s;
    } else if (p < pe && *p == u'*') {
      star = p++;
      resume = s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pe && *p == u'*') ++p;
  // The name is used up here, so what is left of the pattern must have been stars: "a?" does not
  // match "a".
  return p == pe;
}

// A strict ordering, as std::sort requires; names that differ only in ASCII case count as equal.
bool LessIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
}

// One row of the list. The parent row has both folder and up set, so a test of folder alone covers
// it too.
struct Entry {
  std::u16string name;
  bool folder;
  bool up;  // the parent folder
};

// The state of one dialog run. It lives on the stack of OSD_ChooseFile, and FileProc reaches it
// through the dialog's user data.
struct Run {
  const OSD_FileChoice* spec;
  std::vector<OSD_FileFilter> filters;
  fs::path folder;
  // Row i of the list box shows entries[i]; Fill rebuilds both together, since Selected turns a
  // row number into an entry by index.
  std::vector<Entry> entries;
  std::u16string result;
};

// The brackets are for display only; paths are built from the bare name.
std::u16string Shown(const Entry& e) { return e.folder ? u"[" + e.name + u"]" : e.name; }

// Returns a reference into run.filters. Falling back to index 0 when nothing is selected is valid
// because OSD_ParseFileFilter gives back at least one filter.
const OSD_FileFilter& CurrentFilter(PW_Window dialog, const Run& run) {
  const intptr_t i = PW_SendMessage(PW_GetDlgItem(dialog, kFilter), PCB_GETCURSEL, 0, 0);
  return run.filters[i >= 0 && static_cast<size_t>(i) < run.filters.size() ? static_cast<size_t>(i) : 0];
}

// Reads run->folder again and rebuilds the entries, the list rows and the folder caption. Any
// Entry pointer or reference taken from run->entries before the call is dead afterwards.
void Fill(PW_Window dialog, Run* run) {
  std::vector<Entry> folders, files;
  const OSD_FileFilter& filter = CurrentFilter(dialog, *run);
  std::error_code ec;
  // Both the opening and each step report through ec instead of throwing; an error ends the loop
  // and keeps what was read so far.
  for (fs::directory_iterator it(run->folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string raw = it->path().filename().string();
    std::u16string name;
    // Names that begin with a dot are left out as well, folders included.
    if (raw.empty() || raw[0] == '.' || !STR_Utf8ToU16Strict(raw, &name)) continue;
    std::error_code kind;
    // Folders bypass the filter, so that the person can still move through them whatever file type
    // is chosen. An entry whose type cannot be read goes into neither list.
    if (fs::is_directory(it->path(), kind)) folders.push_back(Entry{name, true, false});
    else if (!kind && OSD_FileMatches(filter, name)) files.push_back(Entry{name, false, false});
  }
  auto byName = [](const Entry& a, const Entry& b) { return LessIgnoringCase(a.name, b.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  run->entries.clear();
  // The root has no relative part and so gets no ".." row; "/srv" has one and does.
  if (run->folder.has_relative_path()) run->entries.push_back(Entry{u"..", true, true});
  run->entries.insert(run->entries.end(), folders.begin(), folders.end());
  run->entries.insert(run->entries.end(), files.begin(), files.end());
  const PW_Window list = PW_GetDlgItem(dialog, kList);
  PW_SendMessage(list, PLB_RESETCONTENT, 0, 0);
  for (const Entry& e : run->entries) {
    const std::u16string text = Shown(e);
    PW_SendMessage(list, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text.c_str()));
  }
  std::u16string here;
  // The last component is shown, "docs" for "/srv/docs". The root's filename is empty, so it is
  // spelled out.
  const std::string own = run->folder.has_relative_path() ? run->folder.filename().string() : "/";
  STR_Utf8ToU16Strict(own, &here);
  OSD_SetDlgItemText(dialog, kFolderName, here);
}

// The entry may lie inside run->entries, which Fill clears. The new folder is therefore worked out
// first, and e must not be touched after Fill.
void Enter(PW_Window dialog, Run* run, const Entry& e) {
  run->folder = e.up ? run->folder.parent_path() : run->folder / STR_U16ToUtf8(e.name);
  Fill(dialog, run);
}

// Null when no row is selected. The pointer is good only until the next Fill.
const Entry* Selected(PW_Window dialog, const Run& run) {
  const intptr_t i = PW_SendMessage(PW_GetDlgItem(dialog, kList), PLB_GETCURSEL, 0, 0);
  return i >= 0 && static_cast<size_t>(i) < run.entries.size() ? &run.entries[static_cast<size_t>(i)]
                                                                : nullptr;
}

// The pointer belongs to the caller's spec or to a literal, so it stays valid while the dialog
// runs.
const char16_t* Title(const Run& run) {
  return !run.spec->title.empty() ? run.spec->title.c_str() : run.spec->save ? u"Save As" : u"Open";
}

// A leading or a trailing dot does not count: ".profile" and "name." have no extension, "a.b" has
// one.
bool HasExtension(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot != std::u16string::npos && dot > 0 && dot + 1 < name.size();
}

// The typed name as the result, when it passes the choice's rules; false
// keeps the dialog open (a sub-folder's name opens it).
bool Accept(PW_Window dialog, Run* run) {
  std::u16string name = OSD_DlgItemText(dialog, kName);
  if (name.empty()) return false;
  const OSD_FileChoice& spec = *run->spec;
  // This must come before the join below: appending an absolute path with operator/ would replace
  // the folder altogether.
  if (!OSD_IsPlainFileName(name)) {
    PW_MessageBox(dialog, u"Type the name of a file in this folder; choose other folders in the list.",
                  Title(*run), PMB_OK);
    return false;
  }
  std::error_code ec;
  const fs::path typed = run->folder / STR_U16ToUtf8(name);
  // Tested before the default extension is added, so that typing "docs" opens the folder docs
  // rather than saving "docs.txt".
  if (fs::is_directory(typed, ec)) {
    OSD_SetDlgItemText(dialog, kName, u"");
    Enter(dialog, run, Entry{name, true, false});
    return false;
  }
  // With the default "txt", "report" becomes "report.txt" while "report.old" stays as typed. The
  // checks below need the completed name, so the path is built anew after this.
  if (spec.save && !spec.defaultExt.empty() && !HasExtension(name)) name += u"." + spec.defaultExt;
  const fs::path full = run->folder / STR_U16ToUtf8(name);
  const fs::file_status st = fs::status(full, ec);
  const bool exists = !ec && fs::exists(st);
  if (!spec.save && (spec.flags & OSD_FILE_MUST_EXIST) && !exists) {
    const std::u16string m = name + u"\nFile not found.\nCheck the file name and try again.";
    PW_MessageBox(dialog, m.c_str(), Title(*run), PMB_OK);
    return false;
  }
  if (spec.save && exists) {
    // Only the owner's write bit is looked at. This refusal comes before the replace question, so
    // nobody is asked about a file that is then turned down.
    if ((spec.flags & OSD_FILE_NO_READONLY_RETURN) &&
        (st.permissions() & fs::perms::owner_write) == fs::perms::none) {
      const std::u16string m = name + u" is write-protected.\nChoose another name.";
      PW_MessageBox(dialog, m.c_str(), Title(*run), PMB_OK);
      return false;
    }
    if (spec.flags & OSD_FILE_OVERWRITE_PROMPT) {
      const std::u16string m = name + u" already exists.\nDo you want to replace it?";
      if (PW_MessageBox(dialog, m.c_str(), Title(*run), PMB_OKCANCEL) != PW_IDOK) return false;
    }
  }
  std::u16string path;
  // The result is set only once the whole path converts, so a refused name never reaches the
  // caller.
  if (!STR_Utf8ToU16Strict(full.string(), &path)) return false;
  run->result = path;
  return true;
}

void Init(PW_Window dialog, Run* run) {
  PW_SetWindowText(dialog, Title(*run));
  OSD_SetDlgItemText(dialog, PW_IDOK, run->spec->save ? u"Save" : u"Open");
  const PW_Window combo = PW_GetDlgItem(dialog, kFilter);
  for (const OSD_FileFilter& f : run->filters)
    PW_SendMessage(combo, PCB_ADDSTRING, 0, reinterpret_cast<intptr_t>(f.label.c_str()));
  // Must precede Fill, which reads the selected filter from this combo box.
  PW_SendMessage(combo, PCB_SETCURSEL, 0, 0);
  std::error_code ec;
  fs::path start = run->spec->folder.empty() ? fs::path() : fs::path(STR_U16ToUtf8(run->spec->folder));
  // A start folder that is missing or is no folder gives way to the program's current one.
  if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
  // An absolute path without ".." or links lets Enter go up by simply dropping the last component.
  // If it cannot be worked out, the dialog starts at the root.
  run->folder = fs::weakly_canonical(fs::absolute(start, ec), ec);
  if (ec) run->folder = "/";
  Fill(dialog, run);
  OSD_SetDlgItemText(dialog, kName, run->spec->name);
  PW_SetFocus(PW_GetDlgItem(dialog, kName));
}

// Handles the dialog's messages: commands change the Run through Enter, Fill or Accept, and the
// dialog ends with PW_IDOK only after Accept has stored a result.
intptr_t FileProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* run = reinterpret_cast<Run*>(PW_GetUserData(dialog));
  if (message == PWM_INITDIALOG) {
    // Stored before Init, so that a command arriving while the controls are being filled already
    // finds its Run.
    PW_SetUserData(dialog, lParam);
    Init(dialog, reinterpret_cast<Run*>(lParam));
    return 0;
  }
  if (message != PWM_COMMAND || !run) return 0;
  // The low 16 bits hold the control and the high 16 the notification: 0x00010386 is control 902
  // with code 1.
  const uint32_t id = wParam & 0xFFFF, code = static_cast<uint32_t>(wParam >> 16);
  if (id == kList && code == PLBN_SELCHANGE) {
    const Entry* e = Selected(dialog, *run);
    // Selecting a folder leaves the typed name alone, so a name can be typed first and its folder
    // looked for afterwards.
    if (e && !e->folder) OSD_SetDlgItemText(dialog, kName, e->name);
    return 1;
  }
  if (id == kList && code == PLBN_DBLCLK) {
    const Entry* e = Selected(dialog, *run);
    if (e && e->folder) {
      Enter(dialog, run, *e);
    } else if (e) {
      // A double-clicked file goes through the name field and Accept, and so meets the same checks
      // and questions as a typed one.
      OSD_SetDlgItemText(dialog, kName, e->name);
      if (Accept(dialog, run)) PW_EndDialog(dialog, PW_IDOK);
    }
    return 1;
  }
  if (id == kFilter && code == PCBN_SELCHANGE) {
    Fill(dialog, run);
    return 1;
  }
  if (id == PW_IDOK && code == PBN_CLICKED) {
    // Enter in the list opens the folder selected there.
    const Entry* e = Selected(dialog, *run);
    // The focus decides: with the focus outside the list, a folder still selected there is ignored
    // and the typed name counts.
    if (PW_GetFocus() == PW_GetDlgItem(dialog, kList) && e && e->folder) Enter(dialog, run, *e);
    else if (Accept(dialog, run)) PW_EndDialog(dialog, PW_IDOK);
    return 1;
  }
  if (id == PW_IDCANCEL && code == PBN_CLICKED) {
    PW_EndDialog(dialog, PW_IDCANCEL);
    return 1;
  }
  return 0;
}

}  // namespace

// Splits "label|patterns|" pairs. Each part counts only when a bar ends it, so text after the last
// bar is dropped: "Text|*.txt|" gives one filter.
std::vector<OSD_FileFilter> OSD_ParseFileFilter(const std::u16string& filter) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t bar; (bar = filter.find(u'|', start)) != std::u16string::npos; start = bar + 1)
    parts.push_back(filter.substr(start, bar - start));
  std::vector<OSD_FileFilter> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    OSD_FileFilter f{parts[i], {}};
    const std::u16string& p = parts[i + 1];
    size_t from = 0;
    // The last pattern has no semicolon, so the end of the text stands in for one and the next
    // start passes p.size(), ending the loop. Empty stretches are skipped: "*.c;;*.h" gives two
    // patterns.
    for (size_t semi; from <= p.size(); from = semi + 1) {
      semi = p.find(u';', from);
      if (semi == std::u16string::npos) semi = p.size();
      if (semi > from) f.patterns.push_back(p.substr(from, semi - from));
    }
    if (!f.patterns.empty()) out.push_back(f);
  }
  // Keeps the list from ever being empty, which CurrentFilter relies on.
  if (out.empty()) out.push_back(OSD_FileFilter{u"All files", {u"*"}});
  return out;
}

bool OSD_FileMatches(const OSD_FileFilter& filter, const std::u16string& name) {
  for (const std::u16string& p : filter.patterns) {
    // "*.*" means every file, those without an extension too.
    if (p == u"*.*" || Match(p.data(), p.data() + p.size(), name.data(), name.data() + name.size()))
      return true;
  }
  return false;
}

// Both slashes are refused whatever the platform, and so is an embedded zero, which would cut the
// name short wherever it is read as a C string.
bool OSD_IsPlainFileName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"/\\") == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

bool OSD_ChooseFile(PW_Window owner, const OSD_FileChoice& spec, std::u16string* path) {
  if (!path) return false;
  // Holds a pointer to spec and is itself handed over by address, so both must outlive the dialog.
  // On cancel *path keeps its old value.
  Run run{&spec, OSD_ParseFileFilter(spec.filter), {}, {}, {}};
  if (OSD_RunTemplateDialog("dialogs/272.dlg", kOSDFileChooser, owner, FileProc,
                            reinterpret_cast<intptr_t>(&run)) != PW_IDOK)
    return false;
  *path = run.result;
  return true;
}
