// ctlregister.cpp: registration with the user's desktop (ctlmodule.h).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/shell/ctlmodule.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"

namespace {

// Writes and removes the files in a user's data folder that describe the control, its property
// page, its member listing and its MIME types. Builder functions turn constant tables and a
// CtlRegistration into whole file texts, and WriteFileSafely puts each one in place.
// CTL_RegisterServer runs these steps in order below the folder that CTL_DataHome picks. A failure
// at the listing or a class file ends registration with an error code, while a later failure at
// the MIME or desktop files is reported through typesError and the result stays S_OK.
// CTL_UnregisterServer removes the listing and both class files.
std::string Utf8(std::u16string_view t) {
  std::string out;
  for (char16_t c : t) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Two bytes: 0xE9 becomes C3 A9, the upper bits in the first byte and the low six in the
      // second.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes: 0x20AC becomes E2 82 AC, split as 4, 6 and 6 bits.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string GuidText(const GUID& id) {
  // Room for the 38 characters of a GUID in braces and the ending zero.
  char16_t text[39];
  COM_GuidToText(id, text);
  return Utf8(text);
}

constexpr GUID kCatSafeForInitialising = {0x7DD95802, 0x9882, 0x11CF,
                                          {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
constexpr GUID kCatSafeForScripting = {0x7DD95801, 0x9882, 0x11CF,
                                       {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

// Makes the folders of a path below root (mode 0755 as the desktop expects).
bool MakeFolders(const std::string& path) {
  // Starts at 1 so the leading slash is not taken for an empty folder name. "/a/b" makes "/a" at
  // the second slash and "/a/b" when at reaches the size.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    // EEXIST is accepted because most parents are there already. It also comes back when a plain
    // file has the name, which is why the stat below checks that the last part is a folder.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the text to a temporary file beside path and renames it into place
// once it is complete.
bool WriteFileSafely(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash))) return false;
  // The temporary file lies in the target's own folder, since rename replaces a file in one step
  // only within one file system. mkstemp writes the real name over the X's, so temp must stay
  // modifiable.
  std::string temp = path.substr(0, slash + 1) + ".qvreg-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
  // repeated at the same offset, and a result of 0 counts as failure rather than looping forever.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for its owner alone, so the mode is widened to 0644. The fsync comes
  // before the rename so that the final name does not point to contents that have not reached the
  // disk.
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is closed even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  // After any failure the temporary file is removed, and a file already at path keeps its old
  // contents.
  unlink(temp.c_str());
  return false;
}

// When the file cannot be opened, out is left untouched. CTL_RegisterServer relies on this for
// mimeapps.list: without such a file it starts from an empty text.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::string ClassFile(const std::string& data, const CLSID& id = CLSID_QorViewXCtrl) {
  return data + "/qorview/classes/" + GuidText(id) + ".ini";
}
std::string TypeLibFile(const std::string& data) {
  return data + "/qorview/typelib/" + GuidText(LIBID_QORVIEWXLib) + "-1.0.txt";
}

// What every class of the library registers: its name, ProgID, library
// and threading model.
std::string ClassHead(const char* name, const char16_t* progId, const CtlRegistration& o) {
  return std::string("[Class]\nName=") + name + "\nProgID=" + Utf8(progId) + "\nLibrary=" +
         o.libraryPath + "\nThreadingModel=Apartment\n";
}

std::string ClassText(const CtlRegistration& o) {
  std::string t = ClassHead("Tarnwick QorView Control", kCtlProgId, o);
  t += "Control=1\nInsertable=1\n";
  t += "MiscStatus=" + std::to_string(kCtlMiscStatus) + "\n";
  t += "PropertyPages=" + GuidText(CLSID_QorViewXPropPage) + "\n";
  t += "ToolboxBitmap=1\n";
  t += "TypeLib=" + GuidText(LIBID_QORVIEWXLib) + "\nTypeLibVersion=1.0\n";
  t += "DispatchInterface=" + GuidText(DIID_DQorViewX) + "\n";
  t += "EventInterface=" + GuidText(kIID_DQorViewXEvents) + "\n";
  t += "\n[Implemented Categories]\n";
  t += GuidText(kCatSafeForInitialising) + "=Controls safely initializable from persistent data\n";
  t += GuidText(kCatSafeForScripting) + "=Controls that are safely scriptable\n";
  return t;
}

// The property page is a class of its own in the same library, made by
// the module's second factory; a container finds it by the id the control
// names (PropertyPages above, or IQorControlInfo::GetPropPageIDs).
std::string PageClassText(const CtlRegistration& o) {
  return ClassHead("QorViewX Property Page", kCtlPropPageProgId, o);
}

std::string MimeText() {
  std::string t = "[Content Type]\n";
  for (size_t i = 0; i < kCtlMimeTypeCount; ++i) {
    const CtlMimeType& m = kCtlMimeTypes[i];
    t += Utf8(m.type) + "=" + Utf8(m.extension);
    // The class id follows the extension after a semicolon, and only for table rows marked as
    // naming the control.
    if (m.namesControl) t += ";" + GuidText(CLSID_QorViewXCtrl);
    t += "\n";
  }
  t += "\n[Extension]\n";
  // Several types may share an extension, but a key may appear once here. The first row with an
  // extension writes the line, and its type comes from CTL_MimeTypeOfExtension, not from that row.
  std::set<std::u16string> done;
  for (size_t i = 0; i < kCtlMimeTypeCount; ++i) {
    const char16_t* ext = kCtlMimeTypes[i].extension;
    if (!done.insert(ext).second) continue;
    t += Utf8(ext) + "=" + Utf8(CTL_MimeTypeOfExtension(ext)) + "\n";
  }
  t += "\n[EnableFullPage]\n" + GuidText(CLSID_QorViewXCtrl) + "=";
  for (size_t i = 0; i < kCtlFullPageExtensionCount; ++i)
    t += Utf8(kCtlFullPageExtensions[i]) + ";";
  return t + "\n";
}

// The types a desktop can name: a type with parameters is no desktop type,
// and the system already knows image/cgm.
std::vector<std::string> DesktopTypes() {
  std::vector<std::string> types;
  for (size_t i = 0; i < kCtlMimeTypeCount; ++i) {
    const std::string t = Utf8(kCtlMimeTypes[i].type);
    // The semicolon separates entries in the desktop files' lists, so a type that contains one
    // would be read as two.
    if (t.find(';') == std::string::npos) types.push_back(t);
  }
  return types;
}

std::string PackageText() {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (size_t i = 0; i < kCtlMimeTypeCount; ++i) {
    const CtlMimeType& m = kCtlMimeTypes[i];
    const std::string type = Utf8(m.type);
    // A test for the prefix: rfind with position 0 matches at the start or not at all. Types
    // outside application/ get no entry in the package.
    if (type.rfind("application/", 0) != 0) continue;
    t += "  <mime-type type=\"" + type + "\">\n";
    t += "    <comment>Technical illustration (" + Utf8(m.extension) + ")</comment>\n";
    t += "    <glob pattern=\"*" + Utf8(m.extension) + "\"/>\n";
    t += "  </mime-type>\n";
  }
  return t + "</mime-info>\n";
}

// A value of a desktop entry's Exec key: arguments with reserved characters
// are quoted, and quotes, backslashes and dollars inside are escaped.
std::string ExecArgument(const std::string& arg) {
  if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos) return arg;
  std::string q = "\"";
  // As an example, /opt/my $x is written as "/opt/my \\$x" with the quotes, and a percent sign is
  // doubled because a single one starts a field code in Exec.
  for (char c : arg) {
    // The entry wants a backslash before these inside quotes, and the key
    // file format doubles it.
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += "\\\\";
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\"";
}

std::string DesktopText(const CtlRegistration& o) {
  std::string t = "[Desktop Entry]\nType=Application\nName=QorView\n";
  t += "Comment=View technical illustrations, parts catalogues and 3D models\n";
  // %u is added outside ExecArgument, where its percent sign would be doubled and the opened file
  // no longer passed. An empty hostProgram falls back to the bare name qorview, to be found on the
  // search path.
  t += "Exec=" + ExecArgument(o.hostProgram.empty() ? "qorview" : o.hostProgram) + " %u\n";
  t += "Terminal=false\nCategories=Graphics;Viewer;\nMimeType=";
  for (const std::string& type : DesktopTypes()) t += type + ";";
  return t + "\n";
}

// mimeapps.list with the drawing types' default set to the viewer; every
// other line kept as it was.
std::string MimeAppsText(const std::string& old) {
  const std::vector<std::string> types = DesktopTypes();
  // The set answers whether a line is for one of these types; the vector keeps the table's order
  // for writing.
  std::set<std::string> ours(types.begin(), types.end());
  std::istringstream in(old);
  std::string line, out, section;
  bool wroteOurs = false;
  auto writeOurs = [&] {
    for (const std::string& type : types) out += type + "=qorview.desktop;\n";
    wroteOurs = true;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      // A new header closes the section before it, so the types' lines go in here, at the end of
      // [Default Applications] and ahead of the new header.
      if (section == "[Default Applications]" && !wroteOurs) writeOurs();
      section = line;
      out += line + "\n";
      continue;
    }
    if (section == "[Default Applications]") {
      const size_t eq = line.find('=');
      // Old defaults for these types are dropped and written anew, so registering twice leaves one
      // line per type. The same types under other headers, such as [Added Associations], pass
      // through.
      if (eq != std::string::npos && ours.count(line.substr(0, eq))) continue;
    }
    out += line + "\n";
  }
  // No header follows when the section is the last in the file, so its lines are still owed here.
  if (section == "[Default Applications]" && !wroteOurs) writeOurs();
  // Reached with wroteOurs still false when the old text had no such section, an empty text
  // included; the section is then added at the end.
  if (!wroteOurs) {
    out += "[Default Applications]\n";
    writeOurs();
  }
  return out;
}

// Brings the desktop's MIME database of the data folder up to date with the
// package, when the tool for it is installed. No shell is involved.
bool UpdateMimeDatabase(const std::string& mimeFolder) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  // The child leaves by _exit, not exit, so that it does not flush the parent's copied stream
  // buffers or run its exit handlers. It gets there only when execvp fails, and 127 tells the
  // parent so.
  if (pid == 0) {
    const char* argv[] = {"update-mime-database", mimeFolder.c_str(), nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A desktop without the tool reads the package when it next updates.
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 127);
}

}  // namespace

std::string CTL_DataHome(const CtlRegistration& options) {
  if (!options.dataHome.empty()) return options.dataHome;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is used instead. The caller's own dataHome wins
  // over both and is returned unchecked; CTL_RegisterServer tests it.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.local/share";
}

HRESULT CTL_RegisterServer(const CtlRegistration& options, std::string* typesError) {
  if (typesError) typesError->clear();
  const std::string data = CTL_DataHome(options);
  // Every path below is built on data, so a relative folder is refused before anything is written.
  if (data.empty() || data[0] != '/') return SELFREG_E_CLASS;
  if (!WriteFileSafely(TypeLibFile(data), CTL_ListMembers(CQorCtrl::kDispTable)))
    return SELFREG_E_TYPELIB;
  if (!WriteFileSafely(ClassFile(data), ClassText(options)) ||
      !WriteFileSafely(ClassFile(data, CLSID_QorViewXPropPage), PageClassText(options)))
    return SELFREG_E_CLASS;

  // Holds the name of the first step that failed and also serves as the stop sign: each later
  // write runs only while it is empty.
  std::string failed;
  if (!WriteFileSafely(data + "/qorview/mime.ini", MimeText())) failed = "qorview/mime.ini";
  if (failed.empty() && !WriteFileSafely(data + "/mime/packages/qorview.xml", PackageText()))
    failed = "mime/packages/qorview.xml";
  // Must follow the package file, which the tool reads from the packages folder below the one
  // given.
  if (failed.empty() && !UpdateMimeDatabase(data + "/mime")) failed = "the MIME database";
  if (failed.empty() &&
      !WriteFileSafely(data + "/applications/qorview.desktop", DesktopText(options)))
    failed = "applications/qorview.desktop";
  std::string old;
  ReadFile(data + "/applications/mimeapps.list", &old);
  if (failed.empty() && !WriteFileSafely(data + "/applications/mimeapps.list", MimeAppsText(old)))
    failed = "applications/mimeapps.list";
  if (!failed.empty() && typesError) *typesError = "Cannot register QorView for mime type! (" + failed + ")";
  return S_OK;
}

HRESULT CTL_UnregisterServer(const CtlRegistration& options) {
  const std::string data = CTL_DataHome(options);
  const std::string typelib = TypeLibFile(data), klass = ClassFile(data),
                    page = ClassFile(data, CLSID_QorViewXPropPage);
  // A file that is already gone counts as removed, so unregistering twice, or after a registration
  // that stopped halfway, succeeds. Any other error returns at once and leaves the remaining
  // files.
  if (unlink(typelib.c_str()) != 0 && errno != ENOENT) return SELFREG_E_TYPELIB;
  if (unlink(klass.c_str()) != 0 && errno != ENOENT) return SELFREG_E_CLASS;
  if (unlink(page.c_str()) != 0 && errno != ENOENT) return SELFREG_E_CLASS;
  return S_OK;
}
