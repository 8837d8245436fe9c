// dotlist.h: the singly linked lists of the mesh and geometry records, each
// threaded through the records' own `next` field.
#pragma once

// Removes `item` from the list at `head`, searching from the head; its
// `next` is cleared when it was there. Returns whether it was there.
template <class T>
bool dotListUnlink(T*& head, T* item) {
  for (T** p = &head; *p; p = &(*p)->next) {
    if (*p == item) {
      *p = item->next;
      item->next = nullptr;
      return true;
    }
  }
  return false;
}

// Puts `item` last in the list at `head`.
template <class T>
void dotListAppend(T*& head, T* item) {
  T** p = &head;
  while (*p) p = &(*p)->next;
  *p = item;
  item->next = nullptr;
}
