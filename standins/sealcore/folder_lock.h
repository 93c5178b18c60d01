// Serialises the read-modify-write updates of the library's files between threads and processes:
// a lock file opened without sharing and held for the object's life. A process that dies lets go
// of it with its handles, so a killed writer never blocks the next one.
#ifndef SEALSUITE_SEALCORE_FOLDER_LOCK_H
#define SEALSUITE_SEALCORE_FOLDER_LOCK_H

#include <string>

namespace sealcore {

class FolderLock {
 public:
  // Waits (up to half a minute) for lockFile in folder; held() tells whether it was taken.
  FolderLock(const std::wstring& folder, const wchar_t* lockFile);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return file_ != nullptr; }

 private:
  void* file_ = nullptr;
};

}  // namespace sealcore

#endif
