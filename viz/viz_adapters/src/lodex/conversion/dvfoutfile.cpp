// dvfoutfile.cpp: output files confined to the output folder (dvfoutfile.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace {

std::string Corrected(const char* name) {
  char* c = dpgFileNameCorrect(name);
  std::string out = c ? c : "";
  free(c);
  return out;
}

int Refuse(const char* path, const char* root, const char* why) {
  return dpgError(11235, 1, "Output file [%s] refused: %s [%s]\n", path, why, root);
}

// Opens the folder `name` inside `parent`, making it when missing; never
// follows a link. -1 with errno on failure.
int OpenChildFolder(int parent, const char* name) {
  if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

const char* dvfOutputRoot(const dvfFile* conversion) {
  return conversion && conversion->outputFolder && *conversion->outputFolder ? conversion->outputFolder : nullptr;
}

namespace {

// The folder `path` is to be written in below `root` (see dvfOutputCreateIn),
// opened one level at a time without following a link below the root, and
// the file's name in it. `make`: folders missing on the way are made, and a
// refusal is reported (11235, 11236); otherwise nothing is made and nothing
// said. The folder's descriptor, or -1.
int OpenTargetFolder(const char* root, const char* path, bool make, std::string* leafOut) {
  if (!path || !*path) {
    if (make) Refuse("", root ? root : "", "no file name");
    return -1;
  }
  const std::string target = Corrected(path);
  std::string base;
  if (root && *root) {
    base = Corrected(root);
  } else {
    const size_t slash = target.rfind('/');
    base = slash == 0 ? "/" : target.substr(0, slash);
  }
  if (target.empty() || base.empty()) {
    if (make) Refuse(path, root ? root : "", "unusable name");
    return -1;
  }
  // The target must be the base followed by a '/' and at least one name.
  const std::string prefix = base.back() == '/' ? base : base + "/";
  if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0) {
    if (make) Refuse(path, base.c_str(), "outside the output folder");
    return -1;
  }
  const std::string rest = target.substr(prefix.size());

  // The root may itself be a link the user chose; a given root is made when
  // missing, a file's own folder must exist.
  if (make && root && *root && dpgFileNameCreatePath(prefix.c_str(), false) < 0) return -1;
  int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (make) dpgError(11236, 1, "Cannot open output folder [%s]: %s\n", base.c_str(), strerror(errno));
    return -1;
  }
  size_t start = 0;
  for (size_t slash; (slash = rest.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string name = rest.substr(start, slash - start);
    const int next = name == "."    ? dup(folder)
                     : name == ".." ? -1
                     : make         ? OpenChildFolder(folder, name.c_str())
                                    : openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int e = name == ".." ? ELOOP : errno;
      close(folder);
      if (!make) return -1;
      if (e == ELOOP || e == ENOTDIR)
        Refuse(path, base.c_str(), "a link or a file on its way below the output folder");
      else
        dpgError(11236, 1, "Cannot create output folder [%s] of [%s]: %s\n", name.c_str(), path, strerror(e));
      return -1;
    }
    close(folder);
    folder = next;
  }
  const std::string leaf = rest.substr(start);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    close(folder);
    if (make) Refuse(path, base.c_str(), "no file name");
    return -1;
  }
  *leafOut = leaf;
  return folder;
}

// The conversion whose writes are being noted (dvfOutputNoteWrites).
dvfFile* gNoting = nullptr;

// The file as it stands: a write under the same name later makes a new
// file (written aside and renamed over it), with another inode or change
// time. Where the system hands a freed inode out again within one tick of
// the change-time clock, only the inode's generation (given by file systems
// that keep one) tells the new file from the old.
struct FileIdentity {
  struct stat st;
  uint32_t generation;
  bool hasGeneration;
};

// The generation of the open file's inode; false where the file system
// keeps none.
bool ReadGeneration(int fd, uint32_t* generation) {
  // The call is declared with a long, but file systems store an int: only
  // the low 32 bits are read back.
  long value = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &value) != 0) return false;
  *generation = static_cast<uint32_t>(static_cast<unsigned long>(value));
  return true;
}

// The identity of the open file (a descriptor of the file itself, not of a
// name that may change under it).
bool IdentifyOpen(int fd, FileIdentity* id) {
  *id = FileIdentity{};
  if (fstat(fd, &id->st) != 0) return false;
  id->hasGeneration = ReadGeneration(fd, &id->generation);
  return true;
}

// The identity of the name in the folder, its link not followed. A regular
// file is opened to read its generation (opening anything else could have
// effects of its own); a file that cannot be opened goes without, as on a
// file system that keeps none. False (errno set) when the name cannot be
// looked at.
bool IdentifyName(int folder, const char* leaf, FileIdentity* id) {
  *id = FileIdentity{};
  if (fstatat(folder, leaf, &id->st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(id->st.st_mode)) return true;
  const int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  FileIdentity opened;
  // The name may have been given another file between the two looks: the
  // one opened is the one described.
  if (IdentifyOpen(fd, &opened)) *id = opened;
  close(fd);
  return true;
}

void SetIdentity(dvfWrittenFile* w, const FileIdentity& id) {
  w->device = static_cast<uint64_t>(id.st.st_dev);
  w->inode = static_cast<uint64_t>(id.st.st_ino);
  w->changeSeconds = static_cast<int64_t>(id.st.st_ctim.tv_sec);
  w->changeNanos = static_cast<int64_t>(id.st.st_ctim.tv_nsec);
  w->generation = id.generation;
  w->hasGeneration = id.hasGeneration;
}

// A note with a generation matches only a file whose generation is read
// and the same; a note without one (the file system keeps none) is matched
// on the rest alone.
bool SameIdentity(const dvfWrittenFile& w, const FileIdentity& id) {
  dvfWrittenFile now{};
  SetIdentity(&now, id);
  if (w.hasGeneration && (!now.hasGeneration || now.generation != w.generation)) return false;
  return now.device == w.device && now.inode == w.inode && now.changeSeconds == w.changeSeconds &&
         now.changeNanos == w.changeNanos;
}

}  // namespace

dvfOutputFile* dvfOutputCreateIn(const char* root, const char* path) {
  std::string leaf;
  const int folder = OpenTargetFolder(root, path, true, &leaf);
  if (folder < 0) return nullptr;
  // An exclusive temporary name beside the target.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = "." + leaf.substr(0, 200) + suffix + ".tmp";
    fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  FILE* stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!stream) {
    dpgError(11236, 1, "Cannot create output file [%s]: %s\n", path, strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlinkat(folder, temp.c_str(), 0);
    }
    close(folder);
    return nullptr;
  }
  auto* file = static_cast<dvfOutputFile*>(dpgCalloc(1, sizeof(dvfOutputFile)));
  file->stream = stream;
  file->folder = folder;
  file->tempName = dpgStrdup(temp.c_str());
  file->leafName = dpgStrdup(leaf.c_str());
  file->path = dpgStrdup(path);
  file->root = root && *root ? dpgStrdup(root) : nullptr;
  return file;
}

dvfOutputFile* dvfOutputCreate(const dvfFile* conversion, const char* path) {
  return dvfOutputCreateIn(dvfOutputRoot(conversion), path);
}

namespace {

void Release(dvfOutputFile* file) {
  close(file->folder);
  free(file->tempName);
  free(file->leafName);
  free(file->path);
  free(file->root);
  free(file);
}

}  // namespace

int dvfOutputCommit(dvfOutputFile* file) {
  if (!file) return -1;
  bool ok = fflush(file->stream) == 0 && !ferror(file->stream) && fsync(fileno(file->stream)) == 0;
  int e = errno;
  ok = fclose(file->stream) == 0 && ok;
  // Only a file made new is the conversion's to take back: one it
  // replaced was named by others (another file, an earlier run) as well.
  // A name that could not be looked at (for another reason than its
  // absence) is neither made nor known: no note names it. Without a
  // conversion noting its files nothing of this is needed, and the file
  // replaced is neither looked at nor opened.
  dvfFile* const noting = gNoting;
  FileIdentity existing{};
  bool found = false, made = false;
  if (noting) {
    found = IdentifyName(file->folder, file->leafName, &existing);
    made = !found && errno == ENOENT;
  }
  if (ok && renameat(file->folder, file->tempName, file->folder, file->leafName) != 0) ok = false, e = errno;
  FileIdentity written;
  if (ok && noting && IdentifyName(file->folder, file->leafName, &written)) {
    if (made) {
      SetIdentity(dvfFileAddWrittenFile(noting, dpgStrdup(file->root), dpgStrdup(file->path)), written);
    } else if (found) {
      // A conversion writing again a file it made still owns it: its note
      // follows the new file. Anyone else's write makes the file theirs
      // (the maker's note no longer matches it).
      for (int32_t i = 0; i < noting->writtenCount; ++i)
        if (SameIdentity(noting->writtenFiles[i], existing)) SetIdentity(&noting->writtenFiles[i], written);
    }
  }
  if (!ok) {
    unlinkat(file->folder, file->tempName, 0);
    dpgError(11236, 1, "Cannot write output file [%s]: %s\n", file->path, strerror(e));
  }
  Release(file);
  return ok ? 0 : -1;
}

void dvfOutputAbort(dvfOutputFile* file) {
  if (!file) return;
  fclose(file->stream);
  unlinkat(file->folder, file->tempName, 0);
  Release(file);
}

int dvfOutputSaveIn(const char* root, const char* path, const void* data, size_t size) {
  dvfOutputFile* file = dvfOutputCreateIn(root, path);
  if (!file) return -1;
  if (size && fwrite(data, 1, size, file->stream) != size) {
    dpgError(11236, 1, "Cannot write output file [%s]: %s\n", path, strerror(errno));
    dvfOutputAbort(file);
    return -1;
  }
  return dvfOutputCommit(file);
}

int dvfOutputSave(const dvfFile* conversion, const char* path, const void* data, size_t size) {
  return dvfOutputSaveIn(dvfOutputRoot(conversion), path, data, size);
}

dvfFile* dvfOutputNoteWrites(dvfFile* conversion) {
  dvfFile* previous = gNoting;
  gNoting = conversion;
  return previous;
}

int dvfOutputRemoveWritten(dvfFile* conversion) {
  if (!conversion) return 0;
  int removed = 0;
  for (int32_t i = 0; i < conversion->writtenCount; ++i) {
    dvfWrittenFile& w = conversion->writtenFiles[i];
    std::string leaf;
    const int folder = OpenTargetFolder(w.root, w.path, false, &leaf);
    if (folder >= 0) {
      // A file written under the name since (by another conversion, a
      // child file with its own outputs) is no longer this one's.
      FileIdentity now;
      if (IdentifyName(folder, leaf.c_str(), &now) && SameIdentity(w, now) &&
          unlinkat(folder, leaf.c_str(), 0) == 0)
        ++removed;
      close(folder);
    }
    free(w.root);
    free(w.path);
  }
  conversion->writtenCount = 0;
  return removed;
}
