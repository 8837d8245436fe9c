// dpgcommalocale.h: a locale whose numbers use a decimal comma, for tests
// that show the framework reads and writes numbers in the C locale anyway.
//
// Debian ships no such locale compiled, so one is made with localedef into
// a private folder (LOCPATH points there while the object lives). Only the
// numeric category is defined. ok() is false when localedef is missing.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/tstemp.h"

#if defined(__SANITIZE_ADDRESS__)
#define DPG_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DPG_LSAN 1
#endif
#endif
#ifdef DPG_LSAN
#include <sanitizer/lsan_interface.h>
#endif

class DpgCommaLocale {
 public:
  DpgCommaLocale() {
    std::string src = dir_ / "comma.src";
    if (FILE* f = fopen(src.c_str(), "w")) {
      fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n", f);
      fclose(f);
    }
    std::string command = "localedef -c -i '" + src + "' -f UTF-8 '" + (dir_ / "comma.UTF-8") +
                          "' >/dev/null 2>&1";
    // localedef warns about the categories left out (and says so in its
    // status); whether the locale opens is what counts.
    if (std::system(command.c_str()) == -1) return;
    path_ = std::make_unique<TS_ScopedEnv>("LOCPATH", dir_.c_str());
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
#ifdef DPG_LSAN
    // The C library keeps (and never frees) its copy of LOCPATH.
    __lsan_disable();
#endif
    locale_ = newlocale(LC_NUMERIC_MASK, "comma.UTF-8", base);
#ifdef DPG_LSAN
    __lsan_enable();
#endif
    if (!locale_ && base) freelocale(base);
  }
  ~DpgCommaLocale() {
    if (locale_) freelocale(locale_);
  }
  bool ok() const { return locale_ != static_cast<locale_t>(0); }
  // Makes the locale the calling thread's until Leave().
  void Enter() { previous_ = uselocale(locale_); }
  void Leave() { uselocale(previous_); }

 private:
  TS_TempDir dir_{"comma"};
  std::unique_ptr<TS_ScopedEnv> path_;
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};
