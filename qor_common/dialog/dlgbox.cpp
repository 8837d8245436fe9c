// dlgbox.cpp: template dialogs and their controls by id (dlgbox.h).
#include "qor_common/dialog/dlgbox.h"

#include "qor_common/dialog/dialogtemplate.h"
#include "qor_common/resource/osembedded.h"

// Runs an embedded dialog template modally and reads or writes the controls of a dialog by id. A
// template that is missing, fails to parse or carries another id ends the run with -1 before a
// window is made. The parsed template is a local of the run, so it lasts as long as the modal call
// that uses it. The integer reader builds on the text reader and touches its output only on
// success.
intptr_t OSD_RunTemplateDialog(const char* name, int32_t id, PW_Window owner, PW_DialogProc proc,
                               intptr_t param) {
  const RES_EmbeddedFile* f = RES_FindEmbedded(name);
  if (!f) return -1;
  OSD_Template t;
  if (OSD_ParseTemplate(reinterpret_cast<const char*>(f->data), f->size, &t) != 0 || t.id != id)
    return -1;
  return PW_DialogBox(&t.tmpl, PW_IsWindow(owner) ? owner : 0, proc, param);
}

std::u16string OSD_DlgItemText(PW_Window dialog, uint32_t id) {
  const PW_Window item = PW_GetDlgItem(dialog, id);
  // The first call has no buffer and supplies the length; the extra unit leaves room for the
  // terminator, which the resize then drops.
  std::u16string text(PW_GetWindowText(item, nullptr, 0) + 1, u'\0');
  text.resize(PW_GetWindowText(item, text.data(), text.size()));
  return text;
}

void OSD_SetDlgItemText(PW_Window dialog, uint32_t id, const std::u16string& text) {
  PWC_SetText(PW_GetDlgItem(dialog, id), text.c_str());
}

bool OSD_IsDlgChecked(PW_Window dialog, uint32_t id) {
  return PW_SendMessage(PW_GetDlgItem(dialog, id), PBM_GETCHECK, 0, 0) == PBST_CHECKED;
}

void OSD_SetDlgCheck(PW_Window dialog, uint32_t id, bool on) {
  PW_SendMessage(PW_GetDlgItem(dialog, id), PBM_SETCHECK, on ? PBST_CHECKED : PBST_UNCHECKED, 0);
}

bool OSD_DlgItemInteger(PW_Window dialog, uint32_t id, int32_t lo, int32_t hi, int32_t* out) {
  const std::u16string text = OSD_DlgItemText(dialog, id);
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (negative) ++i;
  int64_t v = 0;
  size_t digits = 0;
  // Ten digits hold every 32-bit value and keep v far from overflow. An eleventh digit, even after
  // leading zeros, stays unread and fails the end test below.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 10; ++i, ++digits)
    v = v * 10 + (text[i] - u'0');
  while (i < text.size() && text[i] == u' ') ++i;
  if (!digits || i != text.size()) return false;
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}
