/*
 * Each entry is released by kind, objects through their virtual destructor and other data through
 * its callback, and then the list is emptied.
 */
#include "base/attached_data.h"

void QX_AttachedData::Release() {
  if (!data) return;
  if (is_object) delete static_cast<CQX_AttachedObject*>(data);
  else if (free_callback) free_callback(data);
}

void CQX_AttachedDataList::ReleaseAll() {
  for (int i = 0; i < GetSize(); ++i) GetEntry(i)->Release();
  SetSize(0);
}
