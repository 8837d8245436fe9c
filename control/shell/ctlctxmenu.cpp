// ctlctxmenu.cpp: the control's context menu: the items a script adds and
// the automatic print menu of documents with several pages.
//
// The items live in the control (m_menuItems, numbered from 1 for scripts)
// and are handed to the engine client, which shows them at a right
// release. A multi-page document (several view ports) gets a menu of its
// own when its file becomes current: "print all pages", a separator, and
// one item per page that shows that page. The print menu gives way to a
// script's items, and is built anew when the file changes.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "control/shell/ctlevents.h"
#include "control/shell/ctlmembers.h"
#include "control/shell/ctlscript.h"
#include "control/client/engui.h"

namespace {

constexpr const char16_t* kPrintAllEnglish = u"Print all pages...";
constexpr const char16_t* kPrintAllGerman = u"Alle Seiten drucken...";

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t ch) -> char16_t { return ch >= u'A' && ch <= u'Z' ? ch + 32 : ch; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

std::u16string WithoutFragment(const std::u16string& path) {
  return path.substr(0, path.find(u'#'));
}

}  // namespace

void CQorCtrl::ResetContextMenu() {
  m_menuItemCount = 0;
  m_scriptMenu = 0;
  m_printMenu = 0;
  m_printMenuFile.clear();
  m_printMenuEnglish = 0;
  m_menuItems.clear();
  m_menuItems.reserve(5);
}

void CQorCtrl::DisposeContextMenu() {
  if (CTL_EngineReachable(this)) m_engine->DisposeContextMenuItems();
  ResetContextMenu();
}

int16_t CQorCtrl::AddMenuItem(const std::u16string& title, bool enabled, bool keepPrintMenu) {
  if (m_printMenu && !keepPrintMenu) DisposeContextMenu();
  try {
    m_menuItems.push_back(CContextMenuItem{title, static_cast<uint8_t>(enabled ? 1 : 0)});
  } catch (const std::bad_alloc&) {
    DisposeContextMenu();
    return 0;
  }
  m_menuItemCount = static_cast<int16_t>(m_menuItems.size());
  return m_menuItemCount;
}

int CQorCtrl::CreateContextMenu() {
  std::vector<EngMenuItem> items;
  try {
    items.resize(m_menuItems.size());
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  // The menu takes titles of at most 255 units.
  for (size_t i = 0; i < items.size(); ++i) {
    const std::u16string& title = m_menuItems[i].title;
    const size_t n = std::min<size_t>(title.size(), 255);
    title.copy(items[i].text, n);
    items[i].text[n] = 0;
    items[i].enabled = m_menuItems[i].enabled;
  }
  if (!CTL_EngineReachable(this) ||
      !m_engine->SetContextMenuItems(items.data(), static_cast<int32_t>(items.size()))) {
    DisposeContextMenu();
    return kErrRefused;
  }
  m_scriptMenu = 1;
  return kNoErr;
}

bool CQorCtrl::BuildPrintMenu() {
  if (!m_printMenuFile.empty() && WithoutFragment(m_localPath) == WithoutFragment(m_printMenuFile))
    return m_printMenu != 0;
  if (m_printMenu) DisposeContextMenu();
  else if (m_scriptMenu) return false;
  if (!CTL_EngineReachable(this)) return false;
  int32_t count = m_cachedCounts[kCtlCountViewPorts];
  if (count == 0) {
    count = m_engine->GetViewPortCount();
    if (count > 0) m_cachedCounts[kCtlCountViewPorts] = count;
  }
  if (count <= 0) return false;

  std::u16string first;
  m_engine->GetViewPortName(0, &first);
  const bool german = first.find(u"Seite") != std::u16string::npos;
  const bool ok = AddMenuItem(german ? kPrintAllGerman : kPrintAllEnglish, true, true) &&
                  AddMenuItem(u"-", false, true);
  if (!ok) return false;
  m_printMenuEnglish = german ? 0 : 1;
  for (int32_t i = 0; i < count; ++i) {
    std::u16string name;
    if (m_engine->GetViewPortName(i, &name) && !AddMenuItem(name, true, true)) return false;
  }
  if (CreateContextMenu() == kNoErr && m_menuItemCount > 0) {
    m_printMenu = 1;
    m_printMenuFile = m_localPath;
  }
  return m_printMenu != 0;
}

void CQorCtrl::OnMenuItemChosen(int16_t item, const std::u16string& title) {
  if (m_printMenu) {
    if (EqualNoCase(title, m_printMenuEnglish ? kPrintAllEnglish : kPrintAllGerman)) {
      m_engine->PopupMenu();
    } else {
      // The page's name becomes the ViewPort property, which shows it.
      VARIANT name = COM_VariantString(title);
      VARIANT none;
      COM_VariantInit(&none);
      try {
        CTL_SetViewPort(this, &name, 1, &none);
      } catch (const COM_DispatchException&) {
        // No script is running to take the error: the page stays.
      }
      COM_VariantClear(&name);
    }
    return;
  }
  if (m_services.menuItemChosen) {
    m_services.menuItemChosen(this, item);
    return;
  }
  VARIANT args[] = {COM_VariantI2(item), COM_VariantString(title)};
  FireEvent(kCtlEventContextMenuItemHit, kCtlMaskMenuItemHit, args, 2);
}
